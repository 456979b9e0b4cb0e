// Answers the next pop-up menu (the real TQtMenuChooser's) as a user does
// with the keyboard: one entry per menu level, found by the text it shows;
// Right opens a level's sub-menu, Enter chooses the last entry. What each
// level showed is kept, as shown (an "&&" shows as "&"), and whether any
// entry had an access key.
//
//   cataloguetest::PopupAnswer answer({"Europe", "Europe"});
//   window.fieldEdit(1) ... click ...;
//   EXPECT_TRUE(answer.Done());
#pragma once

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QStringList>
#include <QTest>
#include <QTimer>

namespace cataloguetest {

class PopupAnswer {
 public:
  explicit PopupAnswer(QStringList path) : path_(std::move(path)) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Look(); });
    timer_.start();
  }

  bool Done() const { return done_; }
  // The entries shown on each level walked, in order.
  const QList<QStringList>& Levels() const { return levels_; }
  bool AnyAccessKey() const { return accessKey_; }

 private:
  void Look() {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu || !menu->isVisible()) return;
    timer_.stop();
    for (int level = 0; level < path_.size() && menu; ++level) {
      QStringList shown;
      QAction* target = nullptr;
      for (QAction* a : menu->actions()) {
        if (a->isSeparator()) continue;
        shown << a->iconText();
        if (!QKeySequence::mnemonic(a->text()).isEmpty()) accessKey_ = true;
        if (!target && a->iconText() == path_[level]) target = a;
      }
      levels_ << shown;
      if (!target) {
        for (int i = 0; i < 8 && QApplication::activePopupWidget(); ++i) QApplication::activePopupWidget()->close();
        return;
      }
      menu->setActiveAction(target);
      if (level + 1 == path_.size()) {
        QTest::keyClick(menu, Qt::Key_Return);
        done_ = true;
        return;
      }
      QMenu* sub = target->menu();
      if (sub && !sub->isVisible()) QTest::keyClick(menu, Qt::Key_Right);
      menu = sub;
    }
  }

  QStringList path_;
  QTimer timer_;
  QList<QStringList> levels_;
  bool done_ = false;
  bool accessKey_ = false;
};

}  // namespace cataloguetest
