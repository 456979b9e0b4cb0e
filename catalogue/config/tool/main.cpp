// vaultia-template: builds a template file (".tab") from its readable source,
// or writes a template file back as source.
//
//   vaultia-template build SOURCE FILE.tab
//   vaultia-template source FILE.tab [SOURCE]     (standard output without SOURCE)
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "catalogue/config/ConfigTable.h"
#include "catalogue/config/TemplateSource.h"
#include "classlib/FileUtils.h"
#include "classlib/Streams.h"
#include "engine/dataset/QuandraDBComponents.h"

namespace {

// Exit code 2 marks wrong usage; 1 below marks a failed command.
int Usage() {
  std::cerr << "usage: vaultia-template build SOURCE FILE.tab\n"
               "       vaultia-template source FILE.tab [SOURCE]\n";
  return 2;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // The file is read in binary mode, so CR LF line endings reach the parser unchanged.
  if (!in) throw classlib::EFOpenError("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  // Too few arguments return before the engine starts, so no shutdown is needed.
  if (argc < 3) return Usage();
  const std::string command = argv[1];
  int status = 0;
  // Started before the try and shut down after the catch, so an error caught below still reaches
  // the shutdown.
  QuandraStartEngine();
  try {
    if (command == "build" && argc == 4) {
      TTemplateState state;
      try {
        state = ParseTemplateSource(ReadText(argv[2]));
      } catch (const ETemplateSourceError& e) {
        // Puts the source path in front of the parser's "line N: ..." text, giving "SOURCE: line
        // N: ...".
        throw ETemplateSourceError(std::string(argv[2]) + ": " + e.what());
      }
      WriteTemplateFile(argv[3], state);
    } else if (command == "source" && (argc == 3 || argc == 4)) {
      // With a fourth argument the source goes to that file through an atomic save; otherwise it
      // goes to standard output.
      const std::string text = FormatTemplateSource(ReadTemplateFile(argv[2]));
      if (argc == 4)
        classlib::SaveFileAtomically(argv[3], text);
      else
        std::cout << text;
    } else {
      status = Usage();
    }
  } catch (const std::exception& e) {
    std::cerr << "vaultia-template: " << e.what() << "\n";
    status = 1;
  }
  QuandraShutdownEngine();
  return status;
}
