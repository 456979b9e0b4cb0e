#include "catalogue/main/Catalogue.h"

#include <cstdint>
#include <filesystem>
#include <system_error>

#include "catalogue/config/FileProtection.h"
#include "catalogue/config/FolderLock.h"
#include "catalogue/config/TemplateChoice.h"
#include "catalogue/formats/ProgramFile.h"
#include "catalogue/main/MainMessages.h"
#include "catalogue/ports/CommandGuard.h"
#include "engine/dataset/QuandraDBComponents.h"

namespace {

// The first count code points of UTF-8 text.
std::string FirstCharacters(const std::string& text, int count) {
  size_t end = 0;
  for (int n = 0; n < count && end < text.size(); ++n) {
    ++end;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  }
  return text.substr(0, end);
}

std::string ReplaceTwo(std::string text, const std::string& first, const std::string& second) {
  size_t at = text.find("%s");
  if (at != std::string::npos) {
    text.replace(at, 2, first);
    at = text.find("%s", at + first.size());
    if (at != std::string::npos) text.replace(at, 2, second);
  }
  return text;
}

// The template as on disk now, with what this program changed since it read it.
TTemplateState MergeChanges(TTemplateState onDisk, const TTemplateState& read, const TTemplateState& mine) {
  TakeChanges(onDisk.FieldNames, read.FieldNames, mine.FieldNames);
  TakeChanges(onDisk.FieldTypes, read.FieldTypes, mine.FieldTypes);
  TakeChanges(onDisk.ChoiceTrees, read.ChoiceTrees, mine.ChoiceTrees);
  TakeChanges(onDisk.Features, read.Features, mine.Features);
  return onDisk;
}

}  // namespace

TCatalogue::TCatalogue(std::filesystem::path programFolder, TCataloguePorts ports)
    : programFolder_(std::move(programFolder)), ports_(ports), windowCaption_(MainMsg::kCaption) {
  QuandraStartEngine();
}

TCatalogue::~TCatalogue() = default;

void TCatalogue::Create(const std::optional<std::string>& templateArgument) {
  windowCaption_ = MainMsg::kCaption;
  // Templates by a name that is no regular file are left out of the choice:
  // said here, rather than the list appearing without them without a word.
  std::error_code ec;
  const std::string_view ext = kTemplateExtension;
  for (std::filesystem::directory_iterator it(programFolder_, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() <= ext.size() || name.compare(name.size() - ext.size(), ext.size(), ext) != 0) continue;
    try {
      TProgramFile::Open(it->path(), UINTMAX_MAX);
    } catch (const EProgramFileError& e) {
      ports_.Prompter->Error(e.what());
    }
  }
  templateName_ = ChooseTemplate(programFolder_, templateArgument, *ports_.PickList);
  mailSettingsKey_ = std::string(MainMsg::kCaption) + FirstCharacters(templateName_, 4) + ".ini";
}

bool TCatalogue::FirstActivation() {
  if (!firstActivationPending_) return false;
  firstActivationPending_ = false;
  LoadConfiguration();
  return true;
}

void TCatalogue::LoadConfiguration() {
  templateLoaded_ = false;
  TTemplateState loaded;
  try {
    config_ = std::make_unique<TConfigTable>();
    config_->Create();
    config_->AppendRow();
    config_->Load(FolderPath(templateName_), loaded);
    templateLoaded_ = true;
    // A template the user made read-only is used but not written back.
    const TFileAccess access = CheckFileAccess(FolderPath(templateName_));
    templateProtected_ = access.Protection == TFileProtection::ReadOnly;
    if (templateProtected_)
      ports_.Prompter->Information(ReplaceTwo(MainMsg::kTemplateReadOnly, templateName_, access.Reason));
  } catch (...) {
    const std::string reason = CurrentErrorText();
    ports_.Prompter->Error(ReplaceTwo(MainMsg::kTemplateNotLoaded, templateName_, reason));
    loaded = TTemplateState{};
    loaded.Loaded = false;
  }
  template_ = std::move(loaded);
  savedTemplate_ = template_;
  applied_ = ApplyTemplate(template_);
  databaseType_ = applied_.DatabaseType;
  windowCaption_ = applied_.WindowCaption;
}

void TCatalogue::SaveConfiguration() {
  if (!templateLoaded_ || templateProtected_ || !config_ || template_ == savedTemplate_) return;
  const std::filesystem::path file = FolderPath(templateName_);
  TFolderLock lock(programFolder_);
  // Another program over this folder may have written its changes since.
  TTemplateState toWrite = template_;
  try {
    TTemplateState onDisk;
    config_->Load(file, onDisk);
    toWrite = MergeChanges(std::move(onDisk), savedTemplate_, template_);
  } catch (const EProgramFileError&) {
    // Gone since: written again as this program read it, with its changes. A
    // file there that cannot be read now (damaged, or of a form this program
    // does not know) is never written over; the error names it.
    std::error_code ec;
    if (std::filesystem::symlink_status(file, ec).type() != std::filesystem::file_type::not_found) throw;
  }
  config_->SaveEditable(file, toWrite);
  savedTemplate_ = template_;
}
