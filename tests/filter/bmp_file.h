// A small uniform 24-bit BMP, written by hand into the temporary folder: the loader
// decodes it through GDI+ as an opaque picture of that grey.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

inline std::wstring WriteBmp(const wchar_t* name, LONG width, LONG height, BYTE grey = 0x80) {
  wchar_t dir[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  std::wstring path = std::wstring(dir) + name;
  const LONG stride = (width * 3 + 3) & ~3;
  BITMAPFILEHEADER file = {};
  BITMAPINFOHEADER info = {};
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof(file) + sizeof(info);
  file.bfSize = file.bfOffBits + stride * height;
  info.biSize = sizeof(info);
  info.biWidth = width;
  info.biHeight = height;
  info.biPlanes = 1;
  info.biBitCount = 24;
  info.biSizeImage = stride * height;
  std::vector<BYTE> pixels(static_cast<size_t>(stride) * height, grey);
  FILE* out = _wfopen(path.c_str(), L"wb");
  EXPECT_NE(nullptr, out);
  if (!out) return path;
  fwrite(&file, sizeof(file), 1, out);
  fwrite(&info, sizeof(info), 1, out);
  fwrite(pixels.data(), 1, pixels.size(), out);
  fclose(out);
  return path;
}
