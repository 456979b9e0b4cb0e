#include "catalogue/main/Catalogue.h"

#include "catalogue/config/TemplateChoice.h"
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

}  // namespace

TCatalogue::TCatalogue(std::filesystem::path programFolder, TCataloguePorts ports)
    : programFolder_(std::move(programFolder)), ports_(ports), windowCaption_(MainMsg::kCaption) {
  QuandraStartEngine();
}

TCatalogue::~TCatalogue() = default;

void TCatalogue::Create(const std::optional<std::string>& templateArgument) {
  windowCaption_ = MainMsg::kCaption;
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
  } catch (...) {
    const std::string reason = CurrentErrorText();
    ports_.Prompter->Error(ReplaceTwo(MainMsg::kTemplateNotLoaded, templateName_, reason));
  }
  template_ = std::move(loaded);
  savedTemplate_ = template_;
  applied_ = ApplyTemplate(template_);
  databaseType_ = applied_.DatabaseType;
  windowCaption_ = applied_.WindowCaption;
}

void TCatalogue::SaveConfiguration() {
  if (!templateLoaded_ || !config_ || template_ == savedTemplate_) return;
  config_->SaveEditable(FolderPath(templateName_), template_);
  savedTemplate_ = template_;
}
