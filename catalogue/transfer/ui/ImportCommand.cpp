/*
 * Builds an import over the open database's records and runs the import window modally. It copies
 * the template's field names, passes on the catalogue's prompter, file chooser, menu chooser and
 * the page-hiding callback, and loads the template's choice trees before the window opens. The
 * TImport lives on the stack for as long as the window runs.
 */
#include "catalogue/transfer/ui/ImportCommand.h"

#include <array>
#include <utility>

#include "catalogue/main/Catalogue.h"
#include "catalogue/records/RecordModel.h"
#include "catalogue/transfer/Import.h"
#include "catalogue/transfer/ui/ImportForm.h"

void ImportData(TCatalogue& catalogue, TRecordModel& records, QWidget* parent, const std::string& recordNameCaption,
                std::function<void(bool)> showRecordPages) {
  const TCataloguePorts& ports = catalogue.Ports();
  std::array<std::string, TRecordTable::kFieldCount> names;
  for (int i = 0; i < TRecordTable::kFieldCount; ++i) names[i] = catalogue.Template().FieldNames[i];
  TImportPorts importPorts;
  importPorts.Prompter = ports.Prompter;
  importPorts.Files = ports.Files;
  importPorts.Menus = ports.Menus;
  importPorts.ShowRecordPages = std::move(showRecordPages);
  TImport import(records, std::move(importPorts), names, recordNameCaption);
  import.UseChoiceTrees(catalogue.Template());
  TImportForm window(import, *ports.Prompter, parent);
  window.exec();
}
