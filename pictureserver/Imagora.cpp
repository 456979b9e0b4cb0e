/*
 * Runs one CGI request from start to finish. It decodes the request from the environment and
 * standard input, finds the folder that holds the database folders, and lets the picture handler
 * fill a buffered reply. It then writes that reply to standard output. The base folder comes from
 * the environment variable if set, otherwise from the settings file beside the program, otherwise
 * from two levels above the program's folder. An exception anywhere in handling replaces the reply
 * with the server error line, so the process still has a reply to write.
 */
#include "pictureserver/Imagora.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

#include "pictureserver/PictureRequestHandler.h"

namespace imagora {
namespace {

// Strips blanks and tabs at both ends and a CR at the end, so a CR LF line such as " BaseFolder =
// ../pics\r" yields the key "BaseFolder" and the value "../pics".
std::string Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return std::string(s);
}

// The BaseFolder value of the settings file; empty when there is none.
std::string ReadBaseFolderSetting(const std::filesystem::path& file) {
  // Only the first 4096 bytes are read, so a BaseFolder line beyond them is never seen.
  constexpr std::streamsize kMaxSettingsBytes = 4096;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::string();
  std::string text(kMaxSettingsBytes, '\0');
  in.read(text.data(), kMaxSettingsBytes);
  text.resize(static_cast<size_t>(in.gcount()));
  std::string_view rest = text;
  while (!rest.empty()) {
    size_t eol = rest.find('\n');
    std::string line = Trim(rest.substr(0, eol));
    // A last line without a newline is still parsed, because npos leaves rest empty and ends the
    // loop after it.
    rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);
    if (line.empty() || line.front() == '#') continue;
    size_t eq = line.find('=');
    // The first matching line wins, and the key must match exactly, letter case included.
    if (eq != std::string::npos && Trim(std::string_view(line).substr(0, eq)) == kBaseFolderKey)
      return Trim(std::string_view(line).substr(eq + 1));
  }
  return std::string();
}

// "a/b/.." normalises to "a/"; the folder is "a".
std::filesystem::path Normal(const std::filesystem::path& p) {
  std::filesystem::path n = p.lexically_normal();
  // The root "/" has no filename but also no relative path, so it is left unchanged.
  if (!n.has_filename() && n.has_relative_path()) n = n.parent_path();
  return n;
}

}  // namespace

std::filesystem::path PictureBaseFolder(const std::filesystem::path& programFolder, const TCgiVariables& environment) {
  // An empty result makes ResolvePictureFile refuse every request, which answers with the error
  // line.
  if (programFolder.empty()) return std::filesystem::path();
  std::string setting;
  // An empty variable counts as unset, so the settings file is tried next.
  if (const char* v = environment(kBaseFolderVariable)) setting = v;
  if (setting.empty()) setting = ReadBaseFolderSetting(programFolder / kSettingsFileName);
  if (setting.empty()) return Normal(programFolder / ".." / "..");
  // An absolute setting replaces the program folder under operator/, so it is used as written.
  return Normal(programFolder / setting);
}

std::filesystem::path ProgramFolder() {
  std::error_code ec;
  // If the link cannot be read, ec is set and the caller gets an empty path.
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe.parent_path();
}

int RunImagora(const TPictureSourceFactory& createImageTable) {
  TCgiVariables environment = [](const char* name) -> const char* { return std::getenv(name); };
  TCgiReply reply;
  try {
    TCgiRequest request =
        TCgiRequest::Read(environment, [](void* buffer, size_t size) { return ::read(STDIN_FILENO, buffer, size); });
    // A method other than GET/POST or an unreadable body gives a non-200 status, and the handler
    // is not run.
    if (request.Status() != 200) {
      reply.Refuse(request.Status());
    } else {
      TPictureRequestHandler handler(createImageTable, PictureBaseFolder(ProgramFolder(), environment));
      handler.PicExecRequest(request, reply);
    }
  } catch (...) {
    // Discards any partial output and resets the content type, which the handler may have set to
    // an image type.
    reply.Clear();
    reply.SetAutoContentType("text/html");
    reply.WriteLine(kServerErrorLine);
  }
  // Head and body apart: the picture is not copied behind the head.
  return WriteAllTo(STDOUT_FILENO, reply.SerializeHead()) && WriteAllTo(STDOUT_FILENO, reply.Body()) ? 0 : 1;
}

}  // namespace imagora
