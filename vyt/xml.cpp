/*
 * Answers script reads, writes and calls on XML objects by forwarding them to a document model
 * reached through the installed provider. A member name is looked up in a table that yields a
 * number, and a switch on that number builds the value from the node. Documents try the node
 * members first and then their own. Method objects come from two shared slot caches, while
 * children and attributes get new wrappers on each read. The provider has to be installed before a
 * document is created, since it is consulted only then.
 */
#include "vyt/xml.h"

#include "vyt/array.h"
#include "vyt/class_cache.h"
#include "vyt/interpreter.h"

namespace {

VytXmlProvider* g_provider = nullptr;
VytClassCache::Slots<20> g_nodeCache;
// Indexed by the document code less 100, so getBytesTotal (104) uses slot 4; node methods use
// their code directly. A new method's slot must stay below 20.
VytClassCache::Slots<20> g_docCache;

VytValue* undef() { return VytUndefinedValue(); }
VytValue* arg(int i) { return VytInterpreter().At(i); }

// Accepts plain nodes and documents alike; another kind of value gives null, which callers treat
// as having no node.
VytXmlNodeImpl* nodeOf(VytValue* v) {
  return isXmlNode(v) || isXml(v) ? static_cast<VytXmlNode*>(v)->node : nullptr;
}

VytValue* text(const char* t) {
  VytString* s = VytString::Create(t ? t : "null");
  return s ? s : undef();
}

// Makes a new wrapper per call, so reading firstChild twice gives two objects over the same node.
VytValue* wrap(VytXmlNodeImpl* n) {
  if (!n) return undef();
  VytXmlNode* w = VytXmlNode::Create(n);
  return w ? w : undef();
}

VytValue* nothing(VytValue*, int) { return undef(); }
VytValue* hasChildNodes(VytValue* t, int) {
  VytXmlNodeImpl* n = nodeOf(t);
  return VytBoolean::Create(n && n->HasChildNodes());
}
VytValue* toString(VytValue* t, int) {
  VytXmlNodeImpl* n = nodeOf(t);
  return text(n ? n->ToString() : nullptr);
}
VytValue* bytesTotal(VytValue* t, int) {
  // The isXml test keeps document operations off plain nodes, for which the answer is 0.
  VytXmlNodeImpl* n = isXml(t) ? nodeOf(t) : nullptr;
  return VytInteger::Create(n ? n->BytesTotal() : 0);
}
VytValue* bytesLoaded(VytValue* t, int) {
  VytXmlNodeImpl* n = isXml(t) ? nodeOf(t) : nullptr;
  return VytInteger::Create(n ? n->BytesLoaded() : 0);
}
// The script gets undefined whether or not the call reached the document; a missing or non-string
// first argument is ignored.
VytValue* loadOrParse(VytValue* t, int argc, bool parse) {
  VytXmlNodeImpl* n = isXml(t) ? nodeOf(t) : nullptr;
  if (n && argc > 0 && isString(arg(0))) {
    QVStringC s;
    ToText(arg(0), s);
    parse ? n->ParseXml(s.c_str()) : n->Load(s.c_str());
  }
  return undef();
}
VytValue* load(VytValue* t, int argc) { return loadOrParse(t, argc, false); }
VytValue* parseXml(VytValue* t, int argc) { return loadOrParse(t, argc, true); }

const VytClassCache::Name kNodeNames[] = {
    {"appendChild", 1}, {"attributes", 2},  {"childNodes", 3},  {"cloneNode", 4},        {"firstChild", 5},
    {"hasChildNodes", 6}, {"insertBefore", 7}, {"lastChild", 8}, {"nextSibling", 9},     {"nodeName", 10},
    {"nodeType", 11},   {"nodeValue", 12},  {"parentNode", 13}, {"previousSibling", 14}, {"removeNode", 15},
    {"toString", 16}};
const VytClassCache::Name kDocNames[] = {{"contentType", 100},  {"createElement", 101}, {"createTextNode", 102},
                                         {"docTypeDecl", 103},  {"getBytesTotal", 104}, {"getBytesLoaded", 105},
                                         {"ignoreWhite", 106},  {"load", 107},          {"loaded", 108},
                                         {"parseXml", 109},     {"send", 110},          {"sendAndLoad", 111},
                                         {"status", 112}};

VytValue* nodeMember(VytXmlNodeImpl* n, int code) {
  switch (code) {
    // These four can be called from script but change nothing and return undefined.
    case 1: case 4: case 7: case 15: return g_nodeCache.Get(code, nothing);
    case 6: return g_nodeCache.Get(code, hasChildNodes);
    case 16: return g_nodeCache.Get(code, toString);
    case 2: {
      VytXmlAttributes* a = VytXmlAttributes::Create(n);
      return a ? a : undef();
    }
    case 3: {
      if (!n) return undef();
      VytArray* list = VytArray::Create();
      if (!list) return undef();
      // A provider whose child list loops must not hang the runtime: stop at a generous count.
      int guard = 0;
      // The position of this walk is kept by the provider, not here. The list ends at 65536
      // entries, and a wrapper that can't be created leaves undefined in its place, so later
      // indexes don't shift.
      for (VytXmlNodeImpl* c = n->FirstChildIteration(); c && guard < 65536; c = n->NextChildIteration(), ++guard)
        list->Push(wrap(c));
      return list;
    }
    case 5: return n ? wrap(n->FirstChild()) : undef();
    case 8: return n ? wrap(n->LastChild()) : undef();
    case 9: return n ? wrap(n->NextSibling()) : undef();
    case 13: return n ? wrap(n->ParentNode()) : undef();
    case 14: return n ? wrap(n->PreviousSibling()) : undef();
    case 10: return text(n ? n->NodeName() : nullptr);
    case 12: return text(n ? n->NodeValue() : nullptr);
    case 11: return n ? VytInteger::Create(n->NodeType()) : undef();
    // Null means the name is not a node member, unlike undefined, which is an answer;
    // VytXml::GetNativeMember relies on this to go on to its own names.
    default: return nullptr;
  }
}

}  // namespace

// Affects only documents created afterwards; existing ones keep their nodes. The pointer is stored
// without taking ownership.
void VytSetXmlProvider(VytXmlProvider* provider) { g_provider = provider; }

VytXmlNode* VytXmlNode::Create(VytXmlNodeImpl* node) { return VytNewCollectable<VytXmlNode>(node); }

VytValue* VytXmlNode::GetNativeMember(const QVStringC& name) {
  // The 16 must match the number of entries in kNodeNames. Code 0 stands for not found, so no
  // entry may use it.
  int code = VytClassCache::Find(kNodeNames, 16, name.c_str(), 4, 15);
  return code ? nodeMember(node, code) : nullptr;
}

// Returns true even when the write is dropped for lack of a node, a non-string value or another
// name. Case is ignored here.
bool VytXmlNode::SetNativeMember(const QVStringC& name, VytValue* value) {
  if (node && isString(value)) {
    QVStringC t;
    ToText(value, t);
    if (name.CompareNoCase("NodeName") == 0)
      node->SetNodeName(t.c_str());
    else if (name.CompareNoCase("NodeValue") == 0)
      node->SetNodeValue(t.c_str());
  }
  return true;
}

VytXml* VytXml::Create(VytValue* source) {
  VytXml* x = VytNewCollectable<VytXml>();
  if (!x) return nullptr;
  if (g_provider) {
    QVStringC t;
    bool text = source && isString(source);
    if (text) ToText(source, t);
    // A source that is not a string reaches the provider as null rather than as converted text.
    x->node = g_provider->Parse(text ? t.c_str() : nullptr);
  }
  return x;
}

VytXml::~VytXml() {
  // Only documents release their node; plain wrappers and attribute objects merely borrow theirs.
  if (node) node->Release(0, 1);
  node = nullptr;
}

VytValue* VytXml::GetNativeMember(const QVStringC& name) {
  if (VytValue* v = VytXmlNode::GetNativeMember(name)) return v;
  switch (VytClassCache::Find(kDocNames, 13, name.c_str(), 4, 15)) {
    case 100: return text(node ? node->ContentType() : nullptr);
    case 103: return text(node ? node->DocTypeDecl() : nullptr);
    case 104: return g_docCache.Get(4, bytesTotal);
    case 105: return g_docCache.Get(5, bytesLoaded);
    case 106: return VytBoolean::Create(node && node->IgnoreWhite());
    case 107: return g_docCache.Get(7, load);
    case 108: return VytBoolean::Create(node && node->Loaded());
    case 109: return g_docCache.Get(9, parseXml);
    case 112: return VytInteger::Create(node ? node->Status() : 0);
    default: return nullptr;  // createElement, createTextNode, send and sendAndLoad are not members
  }
}

VytXmlAttributes* VytXmlAttributes::Create(VytXmlNodeImpl* node) {
  VytXmlAttributes* a = VytNewCollectable<VytXmlAttributes>(node);
  // Without a node the object is returned empty; null comes back only when creation failed.
  if (!a || !node) return a;
  void* cursor = nullptr;
  int guard = 0;
  for (VytXmlNodeImpl::Attribute at = node->FirstAttribute(&cursor); at.name && at.value && guard < 65536;
       at = node->NextAttribute(&cursor), ++guard) {
    VytString* s = VytString::Create(at.value);
    // An attribute whose string can't be created is skipped and the walk continues.
    if (s) a->members.Set(QVStringC(at.name), s);
  }
  return a;
}

bool VytXmlAttributes::SetNativeMember(const QVStringC& name, VytValue* value) {
  if (node && isString(value)) {
    QVStringC t;
    ToText(value, t);
    node->SetAttribute(name.c_str(), t.c_str());
  }
  return true;
}

// A further slot cache would have to be added both here and in Mark.
void VytXmlCache::Release() {
  g_nodeCache.Release();
  g_docCache.Release();
}
void VytXmlCache::Mark() {
  g_nodeCache.Mark();
  g_docCache.Mark();
}
