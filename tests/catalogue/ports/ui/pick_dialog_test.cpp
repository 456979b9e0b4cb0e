/*
 * Drives the pick dialog with real key and mouse events and checks what it shows and returns. It
 * covers the request's title, entries and button text, and the first row being preselected. It
 * checks picks made with the keyboard, by double-click and with Escape, and that an empty list
 * disables the OK button. It also checks the modal port that runs the dialog and returns the
 * chosen index or no pick.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "catalogue/ports/ui/PickDialog.h"
#include "catalogue/ports/ui/QtPorts.h"

namespace {

// The tests pick by row index into these four entries, so index 2 is "My.Coins".
const TPickRequest kRequest{"Select Template", "OK", {"Blank", "Coins", "My.Coins", "Stamps"}};

TEST(PickDialog, ShowsTheEntriesAndPicksWithTheKeyboard) {
  TPickDialog dialog(kRequest);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  EXPECT_EQ(dialog.windowTitle(), "Select Template");
  ASSERT_EQ(dialog.List()->count(), 4);
  EXPECT_EQ(dialog.List()->item(2)->text(), "My.Coins");
  EXPECT_EQ(dialog.List()->currentRow(), 0);
  EXPECT_TRUE(dialog.OkButton()->isEnabled());
  dialog.List()->setFocus();
  // Two Down presses move from the preselected row 0 to row 2, which is what Picked reports after
  // OK.
  QTest::keyClick(dialog.List(), Qt::Key_Down);
  QTest::keyClick(dialog.List(), Qt::Key_Down);
  QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.Picked(), 2u);
}

TEST(PickDialog, DoubleClickPicksAndCancelPicksNothing) {
  {
    TPickDialog dialog(kRequest);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QListWidget* list = dialog.List();
    const QRect r = list->visualItemRect(list->item(3));
    // The single click first selects row 3; the double click at the same point then accepts with
    // that row.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, r.center());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Picked(), 3u);
  }
  {
    TPickDialog dialog(kRequest);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    // A rejected dialog's Picked tests false, so a caller cannot mistake a cancel for row 0.
    EXPECT_FALSE(dialog.Picked());
  }
  {
    TPickDialog dialog(TPickRequest{"Display Record", "Select", {}});
    // With no entries there is nothing to pick, so OK starts disabled, whatever its text.
    EXPECT_FALSE(dialog.OkButton()->isEnabled());
    EXPECT_EQ(dialog.OkButton()->text(), "Select");
  }
}

// The port runs the dialog modally and hands back the pick.
TEST(PickDialog, ThePortReturnsThePick) {
  TQtPickList port;
  // PickOne blocks in a modal loop, so the answer is queued on a zero-delay timer. The timer fires
  // once that loop runs and finds the dialog as the active modal widget.
  QTimer::singleShot(0, [] {
    auto* dialog = qobject_cast<TPickDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    dialog->List()->setCurrentRow(1);
    dialog->accept();
  });
  EXPECT_EQ(port.PickOne(kRequest), 1u);
  QTimer::singleShot(0, [] {
    // Closing the window without accepting counts as no pick.
    if (QWidget* dialog = QApplication::activeModalWidget()) dialog->close();
  });
  EXPECT_FALSE(port.PickOne(kRequest));
}

}  // namespace
