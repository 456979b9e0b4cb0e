// The layout checker finds each kind of fault in a small window built to
// have it, and none in a window laid out soundly.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <memory>

#include "tests/catalogue/support/ui/WidgetCheck.h"

namespace {

// Builds the window every case is measured against: two labelled line edits in a form, a plain
// text edit with stretch factor 1 that takes the spare height, and an Ok/Cancel button box. It is
// the case expected to give an empty report, and the fixed-size case reuses it. The layouts and
// controls are parented to the window, so freeing the returned pointer frees them all.
std::unique_ptr<QWidget> SoundForm() {
  auto window = std::make_unique<QWidget>();
  auto* form = new QFormLayout;
  form->addRow("Country", new QLineEdit);
  form->addRow("A longer label for a field", new QLineEdit("Some text"));
  auto* outer = new QVBoxLayout(window.get());
  outer->addLayout(form);
  outer->addWidget(new QPlainTextEdit, 1);
  outer->addWidget(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel));
  window->resize(420, 300);
  return window;
}

TEST(WidgetCheck, FindsEachKindOfFault) {
  // Each case pairs a name, shown in failures, with a builder and a text the report must contain.
  struct Case {
    const char* Name;
    std::function<std::unique_ptr<QWidget>()> Build;
    const char* Expected;  // "" when the window is sound
  };
  const Case cases[] = {
      {"sound form", SoundForm, ""},
      {"overlapping buttons",
       [] {
         auto w = std::make_unique<QWidget>();
         w->resize(300, 100);
         (new QPushButton("One", w.get()))->setGeometry(10, 10, 100, 30);
         (new QPushButton("Two", w.get()))->setGeometry(60, 20, 100, 30);
         return w;
       },
       "overlap"},
      {"control past its parent's edge",
       [] {
         auto w = std::make_unique<QWidget>();
         w->resize(200, 100);
         (new QPushButton("Wide", w.get()))->setGeometry(150, 10, 100, 30);
         return w;
       },
       "cut off by its parent"},
      {"label too small for its text",
       [] {
         auto w = std::make_unique<QWidget>();
         auto* layout = new QVBoxLayout(w.get());
         auto* label = new QLabel("A label whose text is far too long for it");
         // Forty by eight pixels is far less than this text needs.
         label->setFixedSize(40, 8);
         layout->addWidget(label);
         layout->addWidget(new QPlainTextEdit);
         w->resize(300, 200);
         return w;
       },
       "needs"},
      {"window mostly empty",
       [] {
         auto w = std::make_unique<QWidget>();
         auto* layout = new QVBoxLayout(w.get());
         layout->addWidget(new QLabel("Alone"));
         // The stretch takes all the height below the one label in a 600 by 400 window.
         layout->addStretch(1);
         w->resize(600, 400);
         return w;
       },
       "empty area"},
      {"table cell too narrow for its text",
       [] {
         auto w = std::make_unique<QWidget>();
         auto* layout = new QVBoxLayout(w.get());
         auto* table = new QTableWidget(2, 2);
         table->setItem(0, 0, new QTableWidgetItem("Fits"));
         table->setItem(1, 1, new QTableWidgetItem("United States of America : Americas"));
         // Column 1 is narrowed to 40 pixels, so the long text in cell (1, 1) cannot fit; the
         // expected report names that cell by the start of its text.
         table->setColumnWidth(1, 40);
         layout->addWidget(table);
         w->resize(300, 200);
         return w;
       },
       "the cell 'United States"},
      {"window of fixed size",
       [] {
         auto w = SoundForm();
         // The form is fixed at the size it already has, so its fixed size is the only fault to
         // find.
         w->setFixedSize(420, 300);
         return w;
       },
       "has a fixed size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<QWidget> window = c.Build();
    // The window is shown and exposed before it is checked. If exposure fails, the ASSERT ends the
    // whole test, not only this case.
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // The checker gets the window and the second size of 200 by 150.
    const std::string report = cataloguetest::LayoutReportAtTwoSizes(*window, {200, 150});
    // An empty Expected means the report must be empty; otherwise it must contain that text.
    if (*c.Expected == 0)
      EXPECT_EQ(report, "");
    else
      EXPECT_NE(report.find(c.Expected), std::string::npos) << report;
  }
}

}  // namespace
