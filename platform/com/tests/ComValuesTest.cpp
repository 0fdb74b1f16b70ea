/*
 * Checks the value types that need no server: GUIDs, BSTRs, variants, safe arrays and result
 * codes. Tables of inputs with expected outcomes cover the ordinary conversions, and separate
 * checks follow for ownership, limits and malformed input. Results are compared with exact status
 * codes, because callers tell a type mismatch from an overflow or a bad index by them.
 */
#include <zycom/Com.h>

#include <gtest/gtest.h>

using namespace zycom;

// Braces may be left out altogether but not on one side, and the case of the digits does not
// matter. Each text that parses must also survive being printed and parsed again.
TEST(Guid, ParsesTextFormsAndRefusesMalformedOnes) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"{684FD564-C859-4388-812D-F54ABC8A1FD3}", true},
      {"684fd564-c859-4388-812d-f54abc8a1fd3", true},
      {"{684FD564-C859-4388-812D-F54ABC8A1FD3", false},
      {"684FD564C859-4388-812D-F54ABC8A1FD3--", false},
      {"{684FD564-C859-4388-812D-F54ABC8A1FDG}", false},
      {"", false},
      {"{00000000-0000-0000-C000-000000000046}", true},
  };
  for (const auto& c : cases) {
    auto g = Guid::parse(c.text);
    EXPECT_EQ(g.has_value(), c.ok) << c.text;
    if (g) {
      EXPECT_EQ(*Guid::parse(g->toString()), *g) << c.text;
    }
  }
  // Output has a single form, upper case in braces, whatever form was read.
  EXPECT_EQ(Guid::parse("684fd564-c859-4388-812d-f54abc8a1fd3")->toString(),
            "{684FD564-C859-4388-812D-F54ABC8A1FD3}");
  Guid a = Guid::create(), b = Guid::create();
  EXPECT_NE(a, b);
  // The top four bits of data3 hold the version, and 4 marks a randomly generated GUID.
  EXPECT_EQ(a.data3 >> 12, 4);
}

TEST(Bstr, KeepsLengthAndConvertsUtf8BothWays) {
  // The last text has its length, 10, spelled out: built from the bare literal it would end at the
  // embedded nul.
  const std::string texts[] = {"", "plain", "Grüße", "\xe6\x97\xa5\xe6\x9c\xac", "\xf0\x9f\x98\x80 emoji",
                               std::string("nul\0inside", 10)};
  for (const auto& t : texts) {
    Bstr b(std::string_view(t.data(), t.size()));
    EXPECT_EQ(b.toUtf8(), t);
    EXPECT_EQ(Bstr::copyOf(b.get()), b);
  }
  EXPECT_EQ(Bstr(std::string_view("\xf0\x9f\x98\x80")).length(), 2u); // surrogate pair
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  // Malformed input: replacement characters, nothing dropped silently.
  EXPECT_EQ(utf8ToUtf16("a\xff" "b"), u"a\uFFFD" u"b");
  // A three-byte sequence cut off after two bytes gives one replacement character, not one for
  // each byte.
  EXPECT_EQ(utf8ToUtf16("\xe6\x97"), u"\uFFFD");
  // Half of a surrogate pair has no UTF-8 form, so U+FFFD is written, which is EF BF BD in bytes.
  EXPECT_EQ(utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xef\xbf\xbd");
}

// Each row converts in to type to and compares the status, then the result's text. An overflow
// means a number was read but does not fit, as with 300 for VT_UI1, whose maximum is 255. Text
// that is no number, such as "abc", is a type mismatch.
TEST(Variant, ChangeTypeConvertsOrFailsClearly) {
  struct Case {
    Variant in;
    VARTYPE to;
    HRESULT status;
    const char* text; // the result converted to text, when it succeeded
  } cases[] = {
      {Variant(2.5), VT_I4, S_OK, "2"}, // half to even
      {Variant(3.5), VT_I4, S_OK, "4"},
      {Variant(-2.5), VT_I2, S_OK, "-2"},
      {Variant("42"), VT_I4, S_OK, "42"},
      {Variant(" 7 "), VT_UI1, S_OK, "7"},
      {Variant("1e3"), VT_R8, S_OK, "1000"},
      {Variant("abc"), VT_I4, DISP_E_TYPEMISMATCH, nullptr},
      {Variant(std::int32_t(300)), VT_UI1, DISP_E_OVERFLOW, nullptr},
      {Variant(std::int32_t(-1)), VT_UI4, DISP_E_OVERFLOW, nullptr},
      {Variant(1e40), VT_R4, DISP_E_OVERFLOW, nullptr},
      {Variant(1e300), VT_I8, DISP_E_OVERFLOW, nullptr},
      {Variant("99999999999999999999999"), VT_I8, DISP_E_OVERFLOW, nullptr},
      {Variant(true), VT_I4, S_OK, "-1"},
      {Variant("false"), VT_BOOL, S_OK, "False"},
      {Variant(std::int32_t(5)), VT_BOOL, S_OK, "True"},
      {Variant(0.1), VT_BSTR, S_OK, "0.1"},
      {Variant(), VT_I4, S_OK, "0"},
      {Variant(), VT_BSTR, S_OK, ""},
  };
  for (const auto& c : cases) {
    VARIANT out;
    VariantInit(&out);
    HRESULT h = VariantChangeType(&out, &c.in.raw(), 0, c.to);
    EXPECT_EQ(h, c.status) << hresultText(h);
    if (SUCCEEDED(h) && c.text) {
      EXPECT_EQ(out.vt, c.to);
      Variant v = Variant::adopt(out);
      EXPECT_EQ(v.toUtf8().value_or("?"), c.text);
    }
    VariantClear(&out);
  }
  // Null is not empty: an empty variant converts to 0 in the table above, while a null one has no
  // value to convert.
  VARIANT null;
  VariantInit(&null);
  null.vt = VT_NULL;
  VARIANT out;
  VariantInit(&out);
  EXPECT_EQ(VariantChangeType(&out, &null, 0, VT_I4), DISP_E_TYPEMISMATCH);
}

TEST(Variant, ByReferenceValuesAreReadThroughAndCopiesAreDeep) {
  double d = 6.25;
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_R8;
  ref.pdblVal = &d;
  VARIANT out;
  VariantInit(&out);
  ASSERT_EQ(VariantChangeType(&out, &ref, 0, VT_BSTR), S_OK);
  // attach takes over the converted string and frees it, so out is not cleared afterwards.
  EXPECT_EQ(Bstr::attach(out.bstrVal).toUtf8(), "6.25");

  Variant a("text");
  Variant b = a;
  // Different pointers show that each variant has its own string; with a shared one the two
  // destructors would free it twice.
  EXPECT_NE(a.raw().bstrVal, b.raw().bstrVal);
  EXPECT_EQ(b.toUtf8(), "text");
  VARIANT c;
  VariantInit(&c);
  // Source and target are the same variant, so the result must be complete before the old string
  // is released.
  ASSERT_EQ(VariantChangeType(a.ptr(), a.ptr(), 0, VT_BSTR), S_OK); // in place
  EXPECT_EQ(a.toUtf8(), "text");
  (void)c;
}

TEST(SafeArray, ChecksBoundsAndOwnsItsElements) {
  // Each bound is an element count and a lower bound. The first dimension runs from 1 to 3, the
  // second from -1 to 0, as its upper bound is -1 + 2 - 1 = 0.
  SAFEARRAYBOUND b[2] = {{3, 1}, {2, -1}};
  SAFEARRAY* psa = SafeArrayCreate(VT_BSTR, 2, b);
  ASSERT_NE(psa, nullptr);
  std::int32_t lb = 0, ub = 0;
  EXPECT_EQ(SafeArrayGetLBound(psa, 2, &lb), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(psa, 2, &ub), S_OK);
  EXPECT_EQ(lb, -1);
  EXPECT_EQ(ub, 0);
  // Dimensions are numbered from 1, so 3 is past the end of a two-dimensional array.
  EXPECT_EQ(SafeArrayGetLBound(psa, 3, &lb), DISP_E_BADINDEX);

  // Covers two corners inside the array and a step outside on each side of both dimensions.
  struct Index {
    std::int32_t i, j;
    bool inside;
  } idx[] = {{1, -1, true}, {3, 0, true}, {0, 0, false}, {4, 0, false}, {1, 1, false}, {1, -2, false}};
  Bstr s("x");
  for (const auto& k : idx) {
    std::int32_t ij[2] = {k.i, k.j};
    EXPECT_EQ(SafeArrayPutElement(psa, ij, s.get()), k.inside ? S_OK : DISP_E_BADINDEX) << k.i << "," << k.j;
  }
  std::int32_t ij[2] = {3, 0};
  BSTR got = nullptr;
  ASSERT_EQ(SafeArrayGetElement(psa, ij, &got), S_OK);
  EXPECT_NE(got, s.get()); // a copy for the caller
  SysFreeString(got);

  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(psa, &copy), S_OK);
  void* data = nullptr;
  // Access to the data locks the array. Destroying it is refused until the matching unaccess, and
  // the refused call must leave it usable.
  ASSERT_EQ(SafeArrayAccessData(psa, &data), S_OK);
  EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
  ASSERT_EQ(SafeArrayUnaccessData(psa), S_OK);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
  BSTR fromCopy = nullptr;
  // Read after psa has been destroyed, which works just because the copy has its own strings.
  ASSERT_EQ(SafeArrayGetElement(copy, ij, &fromCopy), S_OK);
  EXPECT_EQ(Bstr::attach(fromCopy).toUtf8(), "x");
  EXPECT_EQ(SafeArrayDestroy(copy), S_OK);

  // Sizes that overflow are refused, not wrapped.
  SAFEARRAYBOUND huge[2] = {{0xFFFFFFFFu, 0}, {0xFFFFFFFFu, 0}};
  EXPECT_EQ(SafeArrayCreate(VT_VARIANT, 2, huge), nullptr);
  // Here the upper index overflows and not the size: 0x7FFFFFFA + 10 - 1 is 0x80000003, beyond the
  // int32 maximum.
  SAFEARRAYBOUND wrap{10, 0x7FFFFFFA};
  EXPECT_EQ(SafeArrayCreate(VT_I4, 1, &wrap), nullptr);
  EXPECT_EQ(SafeArrayCreate(VT_I4, 0, &wrap), nullptr);

  SafeArray v(VT_VARIANT, 2);
  EXPECT_EQ(v.put(0, Variant(1.5)), S_OK);
  EXPECT_EQ(v.put(2, Variant(1.5)), DISP_E_BADINDEX);
  Variant out;
  EXPECT_EQ(v.get(0, out), S_OK);
  EXPECT_EQ(out.toDouble(), 1.5);
  SafeArray ints(VT_I4, 1);
  // put converts the value to the array's element type, so the text "12" is stored as a VT_I4.
  EXPECT_EQ(ints.put(0, Variant("12")), S_OK);
  // The refused text must leave the element alone: the 12 stored before it is read back below.
  EXPECT_EQ(ints.put(0, Variant("x")), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(ints.get(0, out), S_OK);
  EXPECT_EQ(out.toInt64(), 12);
}

// A known code is shown by name with its number, an unknown one as the bare number. S_FALSE counts
// as success because the sign bit alone marks a failure.
TEST(HResult, TextNamesKnownCodes) {
  EXPECT_EQ(hresultText(E_POINTER), "E_POINTER (0x80004003)");
  EXPECT_EQ(hresultText(hr(0x80001234u)), "0x80001234");
  EXPECT_TRUE(FAILED(CLASS_E_CLASSNOTAVAILABLE));
  EXPECT_TRUE(SUCCEEDED(S_FALSE));
}
