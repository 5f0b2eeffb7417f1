/*
 * Turns a video subtype GUID into readable text by trying a fixed table of RGB subtypes first,
 * then the four characters of a FOURCC subtype, and last the GUID's own text form.
 */
#include "media_names.h"

#include <uuids.h>

namespace {

struct NamedSubtype {
  const GUID* subtype;
  const wchar_t* name;
};

const NamedSubtype NAMED_SUBTYPES[] = {
    {&MEDIASUBTYPE_RGB24, L"RGB24"},   {&MEDIASUBTYPE_RGB32, L"RGB32"},
    {&MEDIASUBTYPE_ARGB32, L"ARGB32"}, {&MEDIASUBTYPE_RGB565, L"RGB565"},
    {&MEDIASUBTYPE_RGB555, L"RGB555"}, {&MEDIASUBTYPE_RGB8, L"RGB8"},
    {&MEDIASUBTYPE_RGB4, L"RGB4"},     {&MEDIASUBTYPE_RGB1, L"RGB1"},
};

// FOURCC subtypes are {XXXXXXXX-0000-0010-8000-00AA00389B71} with the code in Data1.
bool IsFourccSubtype(const GUID& subtype) {
  static const BYTE tail[8] = {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
  return subtype.Data2 == 0x0000 && subtype.Data3 == 0x0010 &&
         memcmp(subtype.Data4, tail, sizeof(tail)) == 0;
}

}  // namespace

std::wstring VideoSubtypeName(const GUID& subtype) {
  for (const NamedSubtype& named : NAMED_SUBTYPES)
    if (subtype == *named.subtype) return named.name;
  if (IsFourccSubtype(subtype)) {
    std::wstring code;
    for (int i = 0; i < 4; ++i) {
      // The first character is the lowest byte of Data1: 0x32595559 yields Y, U, Y, 2.
      wchar_t c = static_cast<wchar_t>((subtype.Data1 >> (8 * i)) & 0xff);
      code += (c >= 0x20 && c < 0x7f) ? c : L'?';
    }
    return code;
  }
  // A GUID in braces takes 38 characters plus the terminating null.
  wchar_t text[40];
  StringFromGUID2(subtype, text, 40);
  return text;
}
