// The built-in classes of the runtime: Array, Date, TextFormat, XML, Color and Sound, and String's
// split, which answers arrays.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "script_fixture.h"
#include "vyt/array.h"
#include "vyt/colour_sound.h"
#include "vyt/date.h"
#include "vyt/display.h"
#include "vyt/holder.h"
#include "vyt/text_format.h"
#include "vyt/xml.h"

namespace classes_test {

// Calls native members straight through the interpreter's stack and compares the results as text,
// so that most expectations can be plain literals. DateTest builds on it for the same helpers.
class ClassesTest : public vyttest::ScriptTest {
protected:
  // Calls a member of the value with the arguments in call order; answers the result's text, or
  // "<undefined>".
  std::string Call(VytValue* self, const char* member, std::vector<VytValue*> args) {
    VytActionInterpreter& in = VytInterpreter();
    VytValue* fn = self->GetNativeMember(member);
    // An ASSERT cannot be used in a function that returns a value, so the failure is recorded here
    // and the next line leaves before a null function is invoked.
    EXPECT_TRUE(fn && isNativeFunction(fn)) << member;
    if (!fn) return "<none>";
    // Arguments go on last first, which leaves the first one on top: for splice(1, 2) the 2 is
    // pushed, then the 1.
    for (auto it = args.rbegin(); it != args.rend(); ++it) in.Push(*it);
    in.InvokeFunction(self, fn, static_cast<int32_t>(args.size()));
    VytValue* r = in.At(0);
    // The stack may hold the only reference to the result, so it is retained before Pop and
    // released once its text has been copied.
    r->AddRef();
    in.Pop();
    std::string out = textOf(r);
    r->Release();
    return out;
  }
  // Undefined is tested before the conversion so that it gets a spelling of its own and cannot
  // pass for an empty text. The returned std::string is a copy, made before the local t goes away.
  static std::string textOf(VytValue* v) {
    if (isUndefined(v)) return "<undefined>";
    QVStringC t;
    return ToText(v, t).c_str();
  }
  // An array of the texts, held by the test until the end.
  VytArray* Strings(std::vector<const char*> items) {
    // No reference is added for the caller. A test that calls Release on the array takes its own
    // with AddRef first.
    VytArray* a = VytArray::Create();
    for (const char* s : items) a->Push(VytString::Create(s));
    return a;
  }
};

VytValue* i(int32_t v) { return VytInteger::Create(v); }
VytValue* s(const char* t) { return VytString::Create(t); }

TEST_F(ClassesTest, ArrayElementsHolesAndNames) {
  VytArray* a = VytArray::Create();
  a->AddRef();
  // Writing past the end grows the array to index + 1, here 6, and leaves 0 to 4 as holes. That
  // gives five commas before the x.
  a->SetElement(5, s("x"));
  EXPECT_EQ(a->Length(), 6);
  EXPECT_TRUE(isUndefined(a->GetElement(2)));
  EXPECT_EQ(textOf(a), ",,,,,x") << "holes join as empty texts";
  // Numeric member names reach the elements; "12abc" writes element 12 and "-3" is swallowed.
  struct Case {
    const char* name;
    // Whether the array claims the name. A claimed name need not store anything: "-3" is claimed
    // and dropped, while "-0" and "abc" are refused.
    bool taken;
  } writes[] = {{"12abc", true}, {"-3", true}, {"0", true}, {"abc", false}, {"-0", false}};
  // Each name is also the value written, so the reads below show which write landed where. "12abc"
  // goes to element 12 and stretches the length from 6 to 13.
  for (const Case& c : writes) EXPECT_EQ(a->SetNativeMember(c.name, s(c.name)), c.taken) << c.name;
  EXPECT_EQ(a->Length(), 13);
  EXPECT_EQ(textOf(a->GetNativeMember(" 12")), "12abc");
  EXPECT_EQ(textOf(a->GetNativeMember("0")), "0");
  EXPECT_EQ(textOf(a->GetNativeMember("length")), "13");
  EXPECT_TRUE(isUndefined(a->GetNativeMember("-1")));
  EXPECT_EQ(a->GetNativeMember("join"), a->GetNativeMember("toString")) << "one function for both names";
  a->Release();
}

// Each row runs on a fresh array, so rows do not depend on each other. Negative starts count from
// the end: splice(-1, 9, x, y) on four elements starts at 3, and the count of 9 is cut to the one
// element left, so d gives way to x and y.
TEST_F(ClassesTest, ArrayMethodsTable) {
  struct Case {
    std::vector<const char*> items;
    const char* method;
    std::vector<VytValue*> args;
    // What the call answers, as text. For splice this is what remains, not what was removed:
    // taking 2 from index 1 of a,b,c,d answers a,d. A reversed range such as slice(3, 1) answers
    // undefined, not an empty array.
    const char* answer;
    // The array's own text after the call, which tells methods that change it in place (splice,
    // reverse, sort) from those that leave it alone (slice, join). The default sort compares as
    // text, hence 10 before 9 and B before a.
    const char* after;
  } cases[] = {
      {{"a", "b", "c", "d"}, "splice", {i(1), i(2)}, "a,d", "a,d"},
      {{"a", "b", "c", "d"}, "splice", {i(-1), i(9), s("x"), s("y")}, "a,b,c,x,y", "a,b,c,x,y"},
      {{"a", "b", "c", "d"}, "splice", {i(2)}, "a,b", "a,b"},
      {{"a", "b", "c", "d"}, "splice", {i(9), i(-4), s("z")}, "a,b,c,d,z", "a,b,c,d,z"},
      {{"a", "b", "c", "d"}, "splice", {}, "<undefined>", "a,b,c,d"},
      {{"a", "b", "c", "d"}, "slice", {i(3), i(1)}, "<undefined>", "a,b,c,d"},
      {{"a", "b", "c", "d"}, "slice", {i(-2)}, "c,d", "a,b,c,d"},
      {{"a", "b", "c", "d"}, "slice", {i(1), i(99)}, "b,c,d", "a,b,c,d"},
      {{"a", "b"}, "push", {s("c"), s("d")}, "4", "a,b,c,d"},
      {{"a", "b"}, "unshift", {s("y"), s("z")}, "4", "y,z,a,b"},
      {{"a", "b"}, "pop", {}, "b", "a"},
      {{"a", "b"}, "shift", {}, "a", "b"},
      {{}, "pop", {}, "<undefined>", ""},
      {{}, "splice", {i(0), i(0), s("a")}, "a", "a"},
      {{}, "shift", {}, "<undefined>", ""},
      {{"a", "b", "c"}, "reverse", {}, "c,b,a", "c,b,a"},
      {{"a", "b", "c"}, "join", {s("-")}, "a-b-c", "a,b,c"},
      {{"a", "b", "c"}, "join", {}, "a,b,c", "a,b,c"},
      {{"b", "B", "a", "10", "9"}, "sort", {}, "<undefined>", "10,9,B,a,b"},
  };
  for (Case& c : cases) {
    VytArray* a = Strings(c.items);
    // The array is read again after the call, so the test needs a reference that does not depend
    // on the interpreter's stack.
    a->AddRef();
    EXPECT_EQ(Call(a, c.method, c.args), c.answer) << c.method;
    EXPECT_EQ(textOf(a), c.after) << c.method;
    a->Release();
  }
}

TEST_F(ClassesTest, ArrayConcatFlattensOneLevel) {
  VytArray* inner = Strings({"x", "y"});
  VytArray* outer = VytArray::Create();
  outer->Push(inner);
  VytArray* a = Strings({"a"});
  a->AddRef();
  outer->AddRef();
  VytActionInterpreter& in = VytInterpreter();
  // Pushed in reverse, so the call is a.concat(outer, "s"). The result is "a", then outer's single
  // element, then "s", which makes 3; flattening inner as well would make 4.
  in.Push(s("s"));
  in.Push(outer);
  in.InvokeFunction(a, a->GetNativeMember("concat"), 2);
  // Borrowed from the stack without AddRef, so every check on the result has to come before Pop.
  VytValue* r = in.At(0);
  ASSERT_TRUE(isArray(r));
  VytArray* c = c_array(r);
  EXPECT_EQ(c->Length(), 3) << "the outer array's one element, an array, stays whole";
  EXPECT_TRUE(isArray(c->GetElement(1)));
  EXPECT_EQ(textOf(c->GetElement(2)), "s");
  in.Pop();
  a->Release();
  outer->Release();
}

TEST_F(ClassesTest, ArrayJoinTellsHolesFromUndefinedAndSurvivesSelfReference) {
  VytArray* a = VytArray::Create();
  a->AddRef();
  a->SetElement(0, nullptr);  // stores the undefined value
  // Index 1 is never written and stays a hole, while index 0 holds a stored undefined. Both join
  // as empty text, which gives ",,z".
  a->SetElement(2, s("z"));
  EXPECT_EQ(textOf(a), ",,z");
  a->Push(a);  // a cycle: printing must end
  std::string text = textOf(a);
  // Only the part before the nested array is compared. What the array prints for itself inside its
  // own text is left open; the point is that the call returns.
  EXPECT_EQ(text.substr(0, 4), ",,z,");
  a->ReleaseMembers();  // breaks the cycle as the collector would
  a->Release();
}

TEST_F(ClassesTest, ArraySortComparatorsCalledDirectly) {
  Run(R"(
    function byNumber(a, b) { push "a" getvariable push "b" getvariable subtract return }
    function half(a, b) { push 0.5 return }
    function zero(a, b) { push 0 return }
    function liar(a, b) { push 1 return }
  )");
  struct Case {
    // Name of a script function defined by the Run above; byNumber answers a minus b, so a
    // negative answer puts a first.
    const char* fn;
    std::vector<const char*> items;
    // Expected order, or null where only the length is checked. byNumber must give 1,2,3,10, where
    // a text sort would give 1,10,2,3. Elements that compare equal do not keep their input order:
    // c,a,d,b comes out as d,b,c,a, so a change of sort algorithm shows up here.
    const char* after;
  } cases[] = {
      {"byNumber", {"3", "10", "1", "2"}, "1,2,3,10"},
      // 0.5 truncates to 0: every pair counts as equal, as with a comparison answering 0.
      {"half", {"c", "a", "d", "b"}, "d,b,c,a"},
      {"zero", {"c", "a", "d", "b"}, "d,b,c,a"},
      {"liar", {"c", "b", "a", "d", "e"}, nullptr},  // inconsistent: any order, but it ends
  };
  for (Case& c : cases) {
    // Functions declared by a script become members of the level it runs in, so the comparator is
    // fetched from level0 and passed as an ordinary argument.
    VytValue* fn = GetMember(level0, c.fn);
    ASSERT_TRUE(fn && isScriptFunction(fn)) << c.fn;
    VytArray* a = Strings(c.items);
    a->AddRef();
    EXPECT_EQ(Call(a, "sort", {fn}), "<undefined>");
    // A comparator that contradicts itself must not make the sort lose or add elements, even where
    // the order is not checked.
    EXPECT_EQ(a->Length(), static_cast<int32_t>(c.items.size()));
    if (c.after) {
      EXPECT_EQ(textOf(a), c.after) << c.fn;
    }
    a->Release();
  }
}

TEST_F(ClassesTest, ArraySortOnFieldsAndIndices) {
  VytArray* rows = VytArray::Create();
  rows->AddRef();
  for (const char* name : {"kim", "ali", "bo"}) {
    VytObject* o = VytExtObject::CreateNewVytObject();
    o->members.Set("name", s(name));
    rows->Push(o);
  }
  EXPECT_EQ(Call(rows, "sortOn", {s("name")}), "<undefined>");
  std::string order;
  // The rows are objects, so their order is read back through the name field instead of the
  // array's own text.
  for (int32_t k = 0; k < 3; ++k) order += textOf(c_object(rows->GetElement(k))->members.Lookup("name")) + " ";
  EXPECT_EQ(order, "ali bo kim ");

  VytArray* pairs = VytArray::Create();
  pairs->AddRef();
  pairs->Push(Strings({"1", "z"}));
  pairs->Push(Strings({"2", "a"}));
  // For elements that are arrays the field name is an index. Element 1 holds z and a, so the
  // second pair moves to the front; sorting on element 0 would have left 1 before 2.
  Call(pairs, "sortOn", {s("1")});
  EXPECT_EQ(textOf(pairs), "2,a,1,z");
  rows->Release();
  pairs->Release();
}

// A method can be taken from an array and invoked on something else, here a string. Each one has
// to check its receiver before using it as an array, and answers undefined if it is not one.
TEST_F(ClassesTest, ArrayMethodsOnOtherValuesAnswerUndefined) {
  VytArray* a = VytArray::Create();
  a->AddRef();
  VytValue* notArray = s("abc");
  for (const char* m : {"push", "pop", "join", "splice", "sortOn", "concat"}) {
    VytActionInterpreter& in = VytInterpreter();
    in.Push(i(1));
    in.InvokeFunction(notArray, a->GetNativeMember(m), 1);
    EXPECT_TRUE(isUndefined(in.At(0))) << m;
    in.Pop();
  }
  a->Release();
}

TEST_F(ClassesTest, StringSplit) {
  struct Case {
    const char* text;
    std::vector<VytValue*> args;
    const char* joined;  // elements joined by "|"
    // Checked apart from the joined text because an empty text is ambiguous: splitting "" on a
    // comma gives one empty element, while a limit of 0 gives no elements, and both join to "".
    int count;
  } cases[] = {
      {"a,b,,c", {s(",")}, "a|b||c", 4},
      {"a,", {s(",")}, "a|", 2},
      {"abc", {s(""), i(2)}, "a|b", 2},
      {"", {s(",")}, "", 1},
      {"a::b::c", {s("::"), i(2)}, "a|b", 2},
      {"a,b", {s(","), i(0)}, "", 0},
      {"h\xC3\xA9!", {s("")}, "h|\xC3\xA9|!", 3},
      {"abc", {}, "abc", 1},
  };
  for (Case& c : cases) {
    VytValue* str = s(c.text);
    std::string r;
    VytActionInterpreter& in = VytInterpreter();
    // The call is spelled out instead of using Call, which would return only text and hide the
    // number of elements. With an empty separator the split goes by character, not by byte: the
    // two-byte \xC3\xA9 stays whole, so four bytes give 3 elements.
    for (auto it = c.args.rbegin(); it != c.args.rend(); ++it) in.Push(*it);
    in.InvokeFunction(str, str->GetNativeMember("split"), static_cast<int32_t>(c.args.size()));
    VytValue* v = in.At(0);
    ASSERT_TRUE(isArray(v)) << c.text;
    EXPECT_EQ(c_array(v)->Length(), c.count) << c.text;
    EXPECT_EQ(std::string(c_array(v)->Join("|").c_str()), c.joined) << c.text;
    in.Pop();
  }
}

TEST_F(ClassesTest, ArrayConstructorFromScripts) {
  // Constructor arguments are pushed last first, followed by their count and the class name. A
  // single number sets the length (3 for a), while two arguments become the elements x and y. n is
  // taken before element 5 is written and m after it, hence 2 and then 6.
  Run(R"(
    push "a", 3, 1, "Array" newobject setvariable
    push "b", "y", "x", 2, "Array" newobject setvariable
    push "c", 0, "Array" newobject setvariable
    push "n", "b" getvariable push "length" getmember setvariable
    push "b" getvariable push "5", "five" setmember
    push "m", "b" getvariable push "length" getmember setvariable
  )");
  ASSERT_TRUE(isArray(Var("a")));
  EXPECT_EQ(c_array(Var("a"))->Length(), 3);
  EXPECT_EQ(Text("b"), "x,y,,,,five");
  EXPECT_EQ(Text("n"), "2");
  EXPECT_EQ(Text("m"), "6");
  EXPECT_EQ(c_array(Var("c"))->Length(), 0);
}

// ---- Date -----------------------------------------------------------------------------------------

VytDateTime g_localNow, g_utcNow;
// Stands in for the host's clock and copies out one of the two globals. Both must be filled before
// a date is created.
void fakeClock(void* record, int local) {
  std::memcpy(record, local ? &g_localNow : &g_utcNow, sizeof(VytDateTime));
}

class DateTest : public ClassesTest {
protected:
  // A date whose clock reads the local time with the given zone (local minus universal hours).
  VytDate* Make(int32_t year, int32_t month, int32_t day, int32_t hours, int32_t zone) {
    // Months count from 0, as in scripts. Minutes 5, seconds 9 and 250 milliseconds are fixed, so
    // tests can expect them in the text and the getters.
    g_localNow = VytDateTime{9, 5, hours, 0, day, month, year, 250};
    VytDate::Derive(g_localNow, g_utcNow, zone);
    // The clock has to be in place before Create, which reads the current time from it when it
    // gets no arguments.
    const_cast<VytUserFunctions*>(VytGetUserFunctions())->readClock = fakeClock;
    VytDate* d = VytDate::Create(nullptr, 0);
    // The reference belongs to the caller, which ends with Release.
    d->AddRef();
    return d;
  }
  std::string Utc(VytDate* d) {
    char buf[64];
    // Adds 1 to the stored month, so expected texts use calendar months while the table's inputs
    // count from 0: month 2 in a row is March.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d", d->utc.year, d->utc.month + 1, d->utc.day, d->utc.hours);
    return buf;
  }
};

TEST_F(DateTest, HourShiftsCrossDaysMonthsAndYears) {
  struct Case {
    int32_t year, month, day, zone, setHours;
    const char* utc;
  } cases[] = {
      {2007, 2, 1, 2, 1, "2007-02-28 23"},    // back over a month end
      {2008, 2, 1, 2, 1, "2008-02-29 23"},    // ... into a leap day
      {2007, 11, 31, -5, 22, "2008-01-01 03"},  // forward over a year end
      {2007, 0, 1, 3, 2, "2006-12-31 23"},    // back over a year start
      {2007, 5, 15, 0, 12, "2007-06-15 12"},
  };
  for (const Case& c : cases) {
    VytDate* d = Make(c.year, c.month, c.day, 12, c.zone);
    EXPECT_EQ(d->zone, c.zone);
    // Universal time is the local hour minus the zone. In the first row 1 - 2 = -1, which is 23
    // o'clock the day before, so 1 March becomes 28 February. In the third, 22 + 5 = 27 is 3
    // o'clock on the next day, and the year turns.
    EXPECT_EQ(Call(d, "setHours", {i(c.setHours)}), "0");
    EXPECT_EQ(Utc(d), c.utc) << c.year << "/" << c.month << "/" << c.day;
    d->Release();
  }
}

TEST_F(DateTest, UtcSettersMoveTheLocalCopy) {
  VytDate* d = Make(2007, 11, 31, 12, 2);
  // 23 + 2 = 25, so the local copy moves to 1 o'clock on the next day. From 31 December that
  // changes the day, the month and the year at once, which the getters below confirm.
  Call(d, "setUTCHours", {i(23)});
  EXPECT_EQ(Call(d, "getHours", {}), "1");
  EXPECT_EQ(Call(d, "getFullYear", {}), "2008");
  EXPECT_EQ(Call(d, "getMonth", {}), "0");
  EXPECT_EQ(Call(d, "getDate", {}), "1");
  EXPECT_EQ(Call(d, "setUTCHours", {}), "<undefined>") << "a setter without arguments does nothing";
  d->Release();
}

TEST_F(DateTest, GettersWeekdaysAndText) {
  VytDate* d = Make(2007, 2, 30, 12, 1);
  EXPECT_EQ(Call(d, "toString", {}), "Fri Mar 30 12:05:09 GMT+0100 2007");
  EXPECT_EQ(textOf(d), "Fri Mar 30 12:05:09 GMT+0100 2007");
  EXPECT_EQ(Call(d, "getDay", {}), "5");
  EXPECT_EQ(Call(d, "getMilliseconds", {}), "250");
  EXPECT_EQ(Call(d, "getTime", {}), "0");
  EXPECT_EQ(Call(d, "UTC", {}), "<undefined>");
  // The answer is in minutes and carries no sign: 60 for a zone of +1, and 300 for -5 further
  // down. The text form does show the sign.
  EXPECT_EQ(Call(d, "getTimezoneOffset", {}), "60");
  // The optional second and third arguments set month and day in the same call, so 30 March 2007
  // becomes 29 February 2008 without passing through an impossible date.
  EXPECT_EQ(Call(d, "setFullYear", {i(2008), i(1), i(29)}), "0");
  EXPECT_EQ(Call(d, "getDay", {}), "5") << "29 February 2008 was a Friday";
  EXPECT_EQ(Call(d, "setMonth", {i(12)}), "0");
  EXPECT_EQ(Call(d, "getMonth", {}), "12") << "stored as given";
  d->Release();

  VytDate* w = Make(2007, 2, 30, 12, -5);
  EXPECT_EQ(Call(w, "getTimezoneOffset", {}), "300");
  EXPECT_EQ(Call(w, "toString", {}), "Fri Mar 30 12:05:09 GMT-0500 2007");
  w->Release();
  VytDate* z = Make(2007, 2, 30, 12, 0);
  EXPECT_EQ(Call(z, "toString", {}), "Fri Mar 30 12:05:09 GMT+0000 2007");
  z->Release();

  // Weekdays count from 0 for Sunday. The dates lie on both sides of century years, where the leap
  // rule differs: 2000 is a leap year, while 1800, 1900 and 2100 are not.
  struct Day {
    int32_t y, m, d, weekday;
  } days[] = {{2000, 0, 1, 6}, {2007, 2, 30, 5}, {1900, 0, 1, 1}, {2100, 11, 31, 5}, {1999, 11, 31, 5},
              {2024, 1, 29, 4}, {1800, 6, 4, 5}};
  for (const Day& x : days) EXPECT_EQ(VytDate::Weekday(x.y, x.m, x.d), x.weekday) << x.y << "/" << x.m << "/" << x.d;
}

TEST_F(DateTest, ConstructorArgumentsKeepTheRestOfNow) {
  g_localNow = VytDateTime{9, 5, 12, 0, 30, 2, 2007, 250};
  // One hour behind the local clock, which is where the zone of 1 checked below comes from: 12 -
  // 11.
  g_utcNow = VytDateTime{9, 5, 11, 0, 30, 2, 2007, 250};
  const_cast<VytUserFunctions*>(VytGetUserFunctions())->readClock = fakeClock;
  // The arguments are 2010, 5 and -1 in call order. Hours are not given and stay at the clock's
  // 12, so universal time still reads 11.
  Run(R"(
    push "d", -1, 5, 2010, 3, "Date" newobject setvariable
  )");
  ASSERT_TRUE(isDate(Var("d")));
  VytDate* d = static_cast<VytDate*>(Var("d"));
  EXPECT_EQ(d->local.year, 2010);
  EXPECT_EQ(d->local.month, 5);
  EXPECT_EQ(d->local.day, 30) << "-1 keeps the current day";
  EXPECT_EQ(d->zone, 1);
  EXPECT_EQ(d->utc.hours, 11);
}

// ---- TextFormat -----------------------------------------------------------------------------------

TEST_F(ClassesTest, TextFormatMembers) {
  VytTextFormat* f = VytTextFormat::Create(VytTextFormatRecord());
  f->AddRef();
  // A new record has nothing given, and each readable property must say so with undefined, not
  // with a default such as false or 0.
  for (const char* m : {"align", "bold", "color", "font", "indent", "italic", "leftMargin", "rightMargin", "size",
                        "underline"})
    EXPECT_TRUE(isUndefined(f->GetNativeMember(m))) << m;
  EXPECT_EQ(f->GetNativeMember("url"), nullptr) << "write-only names are ordinary members when read";

  // The rows run in order on one object, so a row can depend on those before it: italic turns true
  // on the first "yes" and false on the second. Several names write a property that is read under
  // another one, such as leading into leftMargin and bullet into indent.
  struct Write {
    const char* name;
    VytValue* value;
    const char* readName;
    const char* reads;
  } writes[] = {
      {"bold", s("yes"), "bold", "<undefined>"},  // neither word: bold stays not given
      {"italic", s("yes"), "italic", "true"},      // any other word flips italic
      {"italic", s("yes"), "italic", "false"},
      {"bold", s("true"), "bold", "true"},
      {"blockIndent", s("false"), "bold", "false"},
      {"leading", i(7), "leftMargin", "7"},
      {"bullet", i(3), "indent", "3"},
      {"align", s("Center"), "align", "<undefined>"},
      {"align", s("center"), "align", "center"},
      {"align", s("true"), "align", "left"},
      {"color", i(0x123456), "color", "1193046"},
      {"size", VytFloat::Create(12.0f), "size", "12"},
      {"font", s("Sans"), "font", "Sans"},
      {"target", s("true"), "underline", "true"},
  };
  for (Write& w : writes) {
    // A known name is taken even when its value is of no use. "Center" with a capital is accepted
    // as a write, but align stays undefined.
    EXPECT_TRUE(f->SetNativeMember(w.name, w.value)) << w.name;
    EXPECT_EQ(textOf(f->GetNativeMember(w.readName)), w.reads) << w.name;
  }
  // The stored colour is opaque, yet reading it gives the plain 0x123456, which is 1193046,
  // without the alpha byte.
  EXPECT_EQ(static_cast<uint32_t>(f->record.color), 0xFF123456u) << "alpha added on write";
  EXPECT_FALSE(f->SetNativeMember("nosuch", i(1)));
  f->Release();
}

TEST_F(ClassesTest, TextFormatMergeKeepsWhatTheSourceLeavesOut) {
  VytTextFormatRecord dst;
  dst.font = "Serif";
  dst.size = 10.0f;
  dst.color = static_cast<int32_t>(0xFF0000FFu);
  dst.style = VytTextFormatRecord::kBold | VytTextFormatRecord::kBoldGiven;
  VytTextFormatRecord src;
  src.align = VytTextFormatRecord::kAlignRight;
  src.indent = 4;
  // The source gives only an alignment and an indent, so font, size and style must come through
  // unchanged.
  dst.Merge(src);
  EXPECT_STREQ(dst.font.c_str(), "Serif");
  EXPECT_EQ(dst.size, 10.0f);
  EXPECT_EQ(dst.style, VytTextFormatRecord::kBold | VytTextFormatRecord::kBoldGiven);
  EXPECT_EQ(dst.align, VytTextFormatRecord::kAlignRight);
  EXPECT_EQ(dst.indent, 4);
  // Italic is marked as given but not switched on, which means explicitly off. Style is replaced
  // as a whole and not combined flag by flag, so the earlier bold disappears although this source
  // says nothing about bold.
  src.style = VytTextFormatRecord::kNoStyle | VytTextFormatRecord::kItalicGiven;
  src.size = 20.0f;
  dst.Merge(src);
  EXPECT_EQ(dst.style, VytTextFormatRecord::kNoStyle | VytTextFormatRecord::kItalicGiven);
  EXPECT_EQ(dst.size, 20.0f);
}

TEST_F(ClassesTest, TextFormatConstructor) {
  // Read from the right, the nine arguments are font Sans, size 18, colour 255, bold 1, italic 2,
  // underline 0, two undefined values and the alignment. Underline 0 sets only its given flag,
  // while bold 1 sets both of its flags.
  Run(R"(
    push "f", "center" pushundefined pushundefined push 0, 2, 1, 255, 18, "Sans", 9, "TextFormat" newobject
    setvariable
  )");
  ASSERT_TRUE(isTextFormat(Var("f")));
  const VytTextFormatRecord& r = static_cast<VytTextFormat*>(Var("f"))->record;
  EXPECT_STREQ(r.font.c_str(), "Sans");
  EXPECT_EQ(r.size, 18.0f);
  EXPECT_EQ(static_cast<uint32_t>(r.color), 0xFF0000FFu);
  EXPECT_EQ(r.style, VytTextFormatRecord::kNoStyle | VytTextFormatRecord::kBold | VytTextFormatRecord::kBoldGiven |
                         VytTextFormatRecord::kUnderlineGiven)
      << "italic 2 is neither 0 nor 1: not given";
  EXPECT_EQ(r.align, VytTextFormatRecord::kAlignCenter);
}

// ---- XML ------------------------------------------------------------------------------------------

TEST_F(ClassesTest, XmlWithoutADocument) {
  // No document comes out of this constructor call, so reads must fall back: names and text give
  // "null", childNodes gives undefined and status gives 0. Writing nodeName is accepted without
  // effect, which name2 shows.
  Run(R"(
    push "x", "<a b='1'/>", 1, "XML" newobject setvariable
    push "name", "x" getvariable push "nodeName" getmember setvariable
    push "kids", "x" getvariable push "childNodes" getmember setvariable
    push "status", "x" getvariable push "status" getmember setvariable
    push "str", 0, "x" getvariable push "toString" callmethod setvariable
    push "has", 0, "x" getvariable push "hasChildNodes" callmethod setvariable
    push "x" getvariable push "nodeName", "renamed" setmember
    push "name2", "x" getvariable push "nodeName" getmember setvariable
  )");
  ASSERT_TRUE(isXml(Var("x")));
  EXPECT_EQ(Text("name"), "null");
  EXPECT_TRUE(isUndefined(Var("kids")));
  EXPECT_EQ(Text("status"), "0");
  EXPECT_EQ(Text("str"), "null");
  EXPECT_EQ(Text("has"), "false");
  EXPECT_EQ(Text("name2"), "null");
  VytValue* x = Var("x");
  VytValue* attrs = x->GetNativeMember("attributes");
  ASSERT_TRUE(attrs && isXmlAttributes(attrs));
  // attributes still answers an object, so that scripts can go through it; -1 from First means it
  // has no members.
  EXPECT_EQ(static_cast<VytXmlAttributes*>(attrs)->members.First(), -1);
  for (const char* m : {"appendChild", "insertBefore", "cloneNode", "removeNode"})
    EXPECT_TRUE(x->GetNativeMember(m) && isNativeFunction(x->GetNativeMember(m))) << m;
  EXPECT_EQ(x->GetNativeMember("send"), nullptr);
  EXPECT_EQ(x->GetNativeMember("createElement"), nullptr);
}

// A one-level document: a root with two children, the first with one attribute.
struct FakeNode final : VytXmlNodeImpl {
  std::string name, value;
  std::vector<FakeNode*> children;
  FakeNode* parent = nullptr;
  std::vector<std::pair<std::string, std::string>> attrs;
  // One child iteration per node: starting a second one on the same node restarts the first.
  size_t iter = 0;
  int released = 0;
  // Only counts. The nodes are plain members of the provider, so nothing may be freed here.
  void Release(uint32_t, int) override { ++released; }
  Attribute at(size_t k) {
    return k < attrs.size() ? Attribute{attrs[k].first.c_str(), attrs[k].second.c_str()} : Attribute{nullptr, nullptr};
  }
  // The cursor carries the index of the next attribute, stored in the pointer itself. It becomes 1
  // because attribute 0 is returned at once; a null name marks the end.
  Attribute FirstAttribute(void** c) override {
    *c = reinterpret_cast<void*>(1);
    return at(0);
  }
  Attribute NextAttribute(void** c) override {
    size_t k = reinterpret_cast<size_t>(*c);
    *c = reinterpret_cast<void*>(k + 1);
    return at(k);
  }
  void SetAttribute(const char* n, const char* v) override { attrs.emplace_back(n, v); }
  VytXmlNodeImpl* FirstChildIteration() override {
    iter = 0;
    return NextChildIteration();
  }
  VytXmlNodeImpl* NextChildIteration() override { return iter < children.size() ? children[iter++] : nullptr; }
  VytXmlNodeImpl* FirstChild() override { return children.empty() ? nullptr : children.front(); }
  int HasChildNodes() override { return !children.empty(); }
  VytXmlNodeImpl* LastChild() override { return children.empty() ? nullptr : children.back(); }
  VytXmlNodeImpl* NextSibling() override { return nullptr; }
  // An empty name is reported as null, so the unnamed document node behaves like one without a
  // name.
  const char* NodeName() override { return name.empty() ? nullptr : name.c_str(); }
  void SetNodeName(const char* t) override { name = t; }
  int NodeType() override { return 1; }
  const char* NodeValue() override { return value.empty() ? nullptr : value.c_str(); }
  void SetNodeValue(const char* t) override { value = t; }
  VytXmlNodeImpl* ParentNode() override { return parent; }
  VytXmlNodeImpl* PreviousSibling() override { return nullptr; }
  const char* ToString() override { return "<doc/>"; }
  const char* ContentType() override { return "text/xml"; }
  const char* DocTypeDecl() override { return nullptr; }
  int BytesTotal() override { return 6; }
  int BytesLoaded() override { return 6; }
  int IgnoreWhite() override { return 1; }
  void Load(const char*) override {}
  int Loaded() override { return 1; }
  void ParseXml(const char*) override {}
  int Status() override { return 0; }
};

struct FakeProvider final : VytXmlProvider {
  // Held by value and linked to each other by address, so the provider must stay where it is and
  // outlive the wrappers made for its nodes.
  FakeNode doc, first, second;
  std::string parsed;
  FakeProvider() {
    first.name = "a";
    first.attrs = {{"b", "1"}};
    first.parent = &doc;
    second.name = "c";
    doc.children = {&first, &second};
  }
  // Nothing is parsed: the same small tree is returned for any text, and the text is recorded so a
  // test can check what arrived. Null gets a spelling of its own.
  VytXmlNodeImpl* Parse(const char* text) override {
    parsed = text ? text : "<null>";
    return &doc;
  }
};

TEST_F(ClassesTest, XmlWrapsTheProvidersNodes) {
  FakeProvider p;
  VytSetXmlProvider(&p);
  VytXml* x = VytXml::Create(s("<doc/>"));
  x->AddRef();
  EXPECT_EQ(p.parsed, "<doc/>");
  VytValue* kids = x->GetNativeMember("childNodes");
  ASSERT_TRUE(isArray(kids));
  EXPECT_EQ(c_array(kids)->Length(), 2);
  VytValue* a = c_array(kids)->GetElement(0);
  EXPECT_EQ(textOf(a->GetNativeMember("nodeName")), "a");
  EXPECT_NE(x->GetNativeMember("firstChild"), x->GetNativeMember("firstChild")) << "a new wrapper on each read";
  VytValue* attrs = a->GetNativeMember("attributes");
  EXPECT_EQ(textOf(c_object(attrs)->members.Lookup("b")), "1");
  EXPECT_TRUE(attrs->SetNativeMember("c", s("2")));
  EXPECT_EQ(p.first.attrs.size(), 2u) << "the write reaches the node";
  EXPECT_EQ(c_object(attrs)->members.Lookup("c"), nullptr) << "... and is not stored in the object";
  // Node property names ignore case. This child accepts the new name, while the same write to the
  // document below is taken but leaves the node alone.
  EXPECT_TRUE(a->SetNativeMember("NODENAME", s("z")));
  EXPECT_EQ(p.first.name, "z");
  EXPECT_TRUE(x->SetNativeMember("nodeName", s("q")));
  EXPECT_EQ(p.doc.name, "") << "writes to the document do nothing";
  EXPECT_EQ(textOf(x->GetNativeMember("contentType")), "text/xml");
  EXPECT_EQ(textOf(x->GetNativeMember("docTypeDecl")), "null");
  EXPECT_EQ(Call(x, "getBytesTotal", {}), "6");
  x->Release();
  // Releases are queued, so the count is reliable only after a drain. It also has to happen while
  // p, which owns the nodes, still exists.
  VytDrainReleaseAtEnd();
  EXPECT_EQ(p.doc.released, 1) << "the document node is released with its wrapper";
  // p is a local, so the runtime's pointer to it is cleared before the test returns.
  VytSetXmlProvider(nullptr);
}

// ---- Color and Sound ------------------------------------------------------------------------------

TEST_F(ClassesTest, ColourRoundTripAndTransforms) {
  VytCIH* clip = VytNewHolder(kVytCIHSprite, nullptr);
  clip->AddRef();
  VytScriptColour* c = VytScriptColour::Create(clip);
  c->AddRef();
  // Lists the four percentages, then the four offsets, each in the order red, green, blue, alpha.
  // An untouched clip gives 100 four times and 0 four times. The object is borrowed from the
  // stack, so it is read before Pop.
  auto transformText = [&] {
    VytActionInterpreter& in = VytInterpreter();
    in.InvokeFunction(c, c->GetNativeMember("getTransform"), 0);
    VytObject* o = c_object(in.At(0));
    std::string t;
    for (const char* k : {"ra", "ga", "ba", "aa", "rb", "gb", "bb", "ab"}) t += textOf(o->members.Lookup(k)) + " ";
    in.Pop();
    return t;
  };
  EXPECT_EQ(transformText(), "100 100 100 100 0 0 0 0 ");
  for (int32_t rgb : {0x123456, 0xFFFFFF, 0, 0x80FF01}) {
    // Cleared on every round, so the mark seen afterwards must come from this setRGB and not from
    // an earlier one.
    clip->state &= ~kStateScripted;
    Call(c, "setRGB", {i(rgb)});
    EXPECT_EQ(Call(c, "getRGB", {}), std::to_string(rgb));
    EXPECT_TRUE(clip->state & kStateScripted) << "setRGB marks the transform as the script's";
  }
  // State left by the last colour, 0x80FF01: setRGB puts the colour percentages at 0 and carries
  // the colour in the offsets 128, 255 and 1. Alpha keeps its 100 and 0.
  EXPECT_EQ(transformText(), "0 0 0 100 128 255 1 0 ");
  clip->state &= ~kStateScripted;
  VytObject* t = VytExtObject::CreateNewVytObject();
  t->members.Set("aa", i(50));
  Call(c, "setTransform", {t});
  EXPECT_EQ(transformText(), "0 0 0 50 128 255 1 0 ") << "only alpha changes";
  EXPECT_FALSE(clip->state & kStateScripted) << "setTransform leaves the script mark alone";
  EXPECT_EQ(c->GetNativeMember("SETRGB"), c->GetNativeMember("setRGB")) << "names ignore case";

  // A button holder gives the object no colour to work on, so both getters answer undefined
  // instead of a default.
  VytCIH* button = VytNewHolder(kVytCIHButton, nullptr);
  VytScriptColour* none = VytScriptColour::Create(button);
  none->AddRef();
  EXPECT_EQ(Call(none, "getRGB", {}), "<undefined>");
  EXPECT_EQ(Call(none, "getTransform", {}), "<undefined>");
  none->Release();
  c->Release();
  clip->Release();
}

// Global because the play hook is a plain function pointer, and a lambda converted to one cannot
// capture a local.
std::vector<std::string> g_played;

TEST_F(ClassesTest, SoundAttachesExportedSoundsOnly) {
  testkit::VytMovieBuilder b;
  b.Character(1, 6, {0});
  b.Character(2, 1, {0, 0, 0, 0, 0});
  b.Export("Click", 1);
  b.Export("Shape", 2);
  // The first start comes before any sound is attached. "CLICK" then matches the export "Click"
  // regardless of case, and the two attachments after it must fail without disturbing it, so only
  // the last start should play.
  uint32_t stream = b.Actions(R"(
    push "snd", "_level0", 1, "Sound" newobject setvariable
    push 0, "snd" getvariable push "start" callmethod pop
    push "CLICK", 1, "snd" getvariable push "attachSound" callmethod pop
    push "Shape", 1, "snd" getvariable push "attachSound" callmethod pop
    push "nosuch", 1, "snd" getvariable push "attachSound" callmethod pop
    push 0, "snd" getvariable push "stop" callmethod pop
    push 0, "snd" getvariable push "start" callmethod pop
  )");
  b.MainFrames({{b.BackgroundCommand(0), b.ActionCommand(stream)}});
  Hold("sounds", b.Build());
  VytLoadMovie("sounds", "_level0");
  Settle();
  // Fetched again because loading a movie into level 0 changes what the level holds.
  level0 = VytGetLevel(0);
  ASSERT_TRUE(level0->instance);
  auto* table = const_cast<VytUserFunctions*>(VytGetUserFunctions());
  // The hook goes in and the list is cleared only after the movie has settled, so plays during
  // loading are not counted. The block is then run by hand once, and exactly one play must result.
  table->soundPlay = [](void* h, int) { g_played.push_back(std::to_string(reinterpret_cast<uintptr_t>(h))); };
  g_played.clear();
  VytRunActionBlock(level0->instance->movie->image, stream, level0);
  ASSERT_TRUE(isSound(Var("snd")));
  auto* snd = static_cast<VytSound*>(Var("snd"));
  ASSERT_EQ(g_played.size(), 1u) << "start before attachSound does nothing; stop never reaches the host";
  // The host is given the sound's own handle, so comparing it proves which sound was played and
  // not just that something was.
  EXPECT_EQ(g_played[0], std::to_string(reinterpret_cast<uintptr_t>(snd->sound)));
  EXPECT_STREQ(snd->name, "Click") << "a shape export or a missing name keeps the attached sound";
}

}  // namespace
