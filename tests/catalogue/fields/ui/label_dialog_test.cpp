#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include "catalogue/fields/ui/FieldsPage.h"

namespace {

// A field's name and type are kept in the template's columns of 80 bytes.
TEST(LabelDialog, NameAndTypeTakeNoMoreThanTheTemplateStores) {
  TLabelDialog dialog({"Country", "text"});
  dialog.Name()->clear();
  QTest::keyClicks(dialog.Name(), QString(85, 'n'));
  EXPECT_EQ(dialog.Name()->text(), QString(80, 'n'));
  dialog.Type()->lineEdit()->clear();
  QTest::keyClicks(dialog.Type()->lineEdit(), QString(85, 't'));
  EXPECT_EQ(dialog.Type()->currentText(), QString(80, 't'));
  EXPECT_EQ(dialog.Entry().Name, std::string(80, 'n'));
}

}  // namespace
