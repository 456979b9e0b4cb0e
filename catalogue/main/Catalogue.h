// The catalogue's state behind the main window: the program folder, the
// ports, the chosen template and the configuration table. The main window
// shows it and forwards the user's acts to it; other windows read it while
// they are open.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "catalogue/config/ConfigTable.h"
#include "catalogue/config/TemplateState.h"
#include "catalogue/ports/Ports.h"

class TCatalogue {
 public:
  // ports must outlive the catalogue. The engine is started here.
  TCatalogue(std::filesystem::path programFolder, TCataloguePorts ports);
  ~TCatalogue();
  TCatalogue(const TCatalogue&) = delete;
  TCatalogue& operator=(const TCatalogue&) = delete;

  // ---- life cycle of the main window
  // Creation: chooses the template from the argument, the folder or the
  // user's pick (SetTemplate) and forms the e-mail settings key.
  void Create(const std::optional<std::string>& templateArgument);
  // The first activation loads the configuration; later calls do nothing.
  // Returns whether this call was the first.
  bool FirstActivation();
  // Loads the chosen template into the configuration table and the state and
  // applies it. A missing or damaged template is reported through the
  // prompter; the state is then empty and the template is not written back.
  void LoadConfiguration();
  // Writes the configuration back into the template file when it loaded and
  // this program changed it since, and the user did not make it read-only
  // (they were told at the load). Two programs over one program folder
  // share the template: the file is read again and only the field names,
  // types, choice trees and features this program changed replace what it
  // holds (under a lock on the program folder), so neither undoes the
  // other's changes. Raises when the save fails (the guard reports it).
  void SaveConfiguration();

  // ---- state
  const std::filesystem::path& ProgramFolder() const { return programFolder_; }
  // A path inside the program folder ("/"-joined relative path).
  std::filesystem::path FolderPath(std::string_view relative) const { return programFolder_ / relative; }
  const TCataloguePorts& Ports() const { return ports_; }
  const std::string& TemplateName() const { return templateName_; }
  bool TemplateLoaded() const { return templateLoaded_; }
  TTemplateState& Template() { return template_; }
  const TTemplateState& Template() const { return template_; }
  std::string ReturnAttribute(std::string_view key) const { return template_.ReturnAttribute(key); }
  // What the window shows of the template; recomputed by LoadConfiguration.
  const TAppliedTemplate& Applied() const { return applied_; }
  const std::string& WindowCaption() const { return windowCaption_; }
  const std::string& DatabaseType() const { return databaseType_; }
  // "Tessellar" + the first four characters of the template name + ".ini".
  const std::string& MailSettingsKey() const { return mailSettingsKey_; }

 private:
  std::filesystem::path programFolder_;
  TCataloguePorts ports_;
  std::unique_ptr<TConfigTable> config_;
  std::string templateName_;
  bool templateLoaded_ = false;
  bool templateProtected_ = false;
  bool firstActivationPending_ = true;
  TTemplateState template_;
  // The template as loaded or last written back.
  TTemplateState savedTemplate_;
  TAppliedTemplate applied_;
  std::string windowCaption_;
  std::string databaseType_;
  std::string mailSettingsKey_;
};
