// Reads a PDF back with poppler's tools (pdfinfo, pdftotext, pdftoppm) for
// tests of printed output; tests skip when the tools are missing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/catalogue/support/RunCommand.h"

namespace cataloguetest {

inline bool HavePdfTools() {
  int status = 0;
  RunCommand("command -v pdfinfo && command -v pdftotext && command -v pdftoppm", &status);
  return status == 0;
}

inline std::string Quoted(const std::filesystem::path& p) {
  std::string out = "'";
  for (char c : p.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The page count pdfinfo reports; -1 when it cannot read the file.
inline int PdfPageCount(const std::filesystem::path& pdf) {
  int status = 0;
  const std::string info = RunCommand("pdfinfo " + Quoted(pdf) + " 2>/dev/null", &status);
  const size_t at = info.find("Pages:");
  if (status != 0 || at == std::string::npos) return -1;
  return std::stoi(info.substr(at + 6));
}

// The text of page (1-based), laid out as on the page.
inline std::string PdfPageText(const std::filesystem::path& pdf, int page) {
  int status = 0;
  const std::string p = std::to_string(page);
  return RunCommand("pdftotext -layout -f " + p + " -l " + p + " " + Quoted(pdf) + " - 2>/dev/null", &status);
}

// A page rendered in grey levels (0 black .. 255 white).
struct TGreyPage {
  int Width = 0;
  int Height = 0;
  std::vector<uint8_t> Pixels;
  uint8_t At(int x, int y) const { return Pixels[static_cast<size_t>(y) * Width + x]; }
  // True when every pixel of the box (pixels, end exclusive) is near white.
  bool Blank(int x0, int y0, int x1, int y1) const {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (At(x, y) < 200) return false;
    return true;
  }
};

// Renders page at dpi with pdftoppm; also writes a PNG beside pngPrefix
// (when given) for a person to look at.
inline TGreyPage RenderPdfPage(const std::filesystem::path& pdf, int page, int dpi,
                               const std::filesystem::path& pngPrefix = {}) {
  TGreyPage out;
  int status = 0;
  const std::string p = std::to_string(page);
  const std::filesystem::path prefix = pdf.parent_path() / ("page" + p);
  RunCommand("pdftoppm -gray -singlefile -r " + std::to_string(dpi) + " -f " + p + " -l " + p + " " + Quoted(pdf) +
                 " " + Quoted(prefix),
             &status);
  if (!pngPrefix.empty())
    RunCommand("pdftoppm -png -singlefile -r 60 -f " + p + " -l " + p + " " + Quoted(pdf) + " " + Quoted(pngPrefix),
               &status);
  std::ifstream in(prefix.string() + ".pgm", std::ios::binary);
  std::string magic;
  int maxValue = 0;
  in >> magic >> out.Width >> out.Height >> maxValue;
  if (magic != "P5" || out.Width <= 0 || out.Height <= 0 || maxValue != 255) return {};
  in.get();
  out.Pixels.resize(static_cast<size_t>(out.Width) * out.Height);
  in.read(reinterpret_cast<char*>(out.Pixels.data()), static_cast<std::streamsize>(out.Pixels.size()));
  if (!in) return {};
  return out;
}

}  // namespace cataloguetest
