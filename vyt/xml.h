// The script XML classes: thin wrappers over the nodes of a document model that an XML provider
// supplies. The runtime neither parses nor prints XML itself; with no provider installed every
// wrapper holds no node and its members answer their "no node" results ("null" texts, undefined
// children, an empty attribute object).
#pragma once

#include <cstdint>

#include "vyt/value.h"

// A node of the provider's document model. Names and texts stay owned by the provider.
class VytXmlNodeImpl {
public:
  struct Attribute {
    const char* name;
    const char* value;
  };
  virtual void Release(uint32_t ignored, int flag) = 0;
  // Attributes in order; the cursor is the provider's. A record with a null name or value ends the walk.
  virtual Attribute FirstAttribute(void** cursor) = 0;
  virtual Attribute NextAttribute(void** cursor) = 0;
  virtual void SetAttribute(const char* name, const char* value) = 0;
  virtual VytXmlNodeImpl* FirstChildIteration() = 0;
  virtual VytXmlNodeImpl* NextChildIteration() = 0;
  virtual VytXmlNodeImpl* FirstChild() = 0;
  virtual int HasChildNodes() = 0;
  virtual VytXmlNodeImpl* LastChild() = 0;
  virtual VytXmlNodeImpl* NextSibling() = 0;
  virtual const char* NodeName() = 0;
  virtual void SetNodeName(const char* text) = 0;
  virtual int NodeType() = 0;
  virtual const char* NodeValue() = 0;
  virtual void SetNodeValue(const char* text) = 0;
  virtual VytXmlNodeImpl* ParentNode() = 0;
  virtual VytXmlNodeImpl* PreviousSibling() = 0;
  virtual const char* ToString() = 0;
  // Document operations (asked of the document node only).
  virtual const char* ContentType() = 0;
  virtual const char* DocTypeDecl() = 0;
  virtual int BytesTotal() = 0;
  virtual int BytesLoaded() = 0;
  virtual int IgnoreWhite() = 0;
  virtual void Load(const char* url) = 0;
  virtual int Loaded() = 0;
  virtual void ParseXml(const char* text) = 0;
  virtual int Status() = 0;

protected:
  ~VytXmlNodeImpl() = default;
};

class VytXmlProvider {
public:
  // The document node of the text (none: no text), or none.
  virtual VytXmlNodeImpl* Parse(const char* text) = 0;

protected:
  ~VytXmlProvider() = default;
};

// None by default: nothing in the game supplies a document model.
void VytSetXmlProvider(VytXmlProvider* provider);

// A wrapper of one node (class 32), or of a document (class 33, which owns its node).
struct VytXmlNode : VytObject {
  explicit VytXmlNode(VytXmlNodeImpl* n, uint32_t classIndex = kVytXmlNode) : VytObject(8, classIndex), node(n) {}
  static VytXmlNode* Create(VytXmlNodeImpl* node);
  VytValue* GetNativeMember(const QVStringC& name) override;
  bool SetNativeMember(const QVStringC& name, VytValue* value) override;
  void Free() override { VytDeleteCollectable(this); }
  VytXmlNodeImpl* node;
};

struct VytXml final : VytXmlNode {
  VytXml() : VytXmlNode(nullptr, kVytXml) {}
  ~VytXml() override;
  // The document of the source text (a defined string), or an empty document.
  static VytXml* Create(VytValue* source);
  VytValue* GetNativeMember(const QVStringC& name) override;
  bool SetNativeMember(const QVStringC&, VytValue*) override { return true; }
  void Free() override { VytDeleteCollectable(this); }
};

// A node's attributes as plain string members, filled once; writes go to the node only.
struct VytXmlAttributes final : VytObject {
  explicit VytXmlAttributes(VytXmlNodeImpl* n) : VytObject(8, kVytXmlAttributes), node(n) {}
  static VytXmlAttributes* Create(VytXmlNodeImpl* node);
  bool SetNativeMember(const QVStringC& name, VytValue* value) override;
  void Free() override { VytDeleteCollectable(this); }
  VytXmlNodeImpl* node;
};

namespace VytXmlCache {
void Release();
void Mark();
}  // namespace VytXmlCache
