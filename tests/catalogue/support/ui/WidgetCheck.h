// Layout faults a user would see in a window, found from its widgets rather
// than its pixels: visible sibling controls that overlap, a control cut off
// by its parent, a control given less room than its text needs, and large
// areas of a window where nothing is shown; in lists and tables, a cell whose
// text is cut. Also looks at the window again at a smaller size, to see that
// its layouts give way instead of clipping.
//
//   EXPECT_EQ(cataloguetest::LayoutReport(window), "");
//   EXPECT_EQ(cataloguetest::LayoutReportAtTwoSizes(window, {480, 320}), "");
#pragma once

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFocusFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QRubberBand>
#include <QScrollArea>
#include <QSizeGrip>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>
#include <QTextDocument>
#include <QToolBar>
#include <QToolButton>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace cataloguetest {

struct TWidgetCheckOptions {
  // Sibling rectangles may share this many pixels (styles let frames meet).
  int OverlapTolerance = 2;
  // The largest rectangle with nothing in it, as a share of the window,
  // above which the window counts as having an empty area; both its sides
  // must also be at least EmptyMinSide pixels.
  double MaxEmptyShare = 0.25;
  int EmptyMinSide = 96;
  // Whether a window the user cannot resize (a fixed size) is a fault.
  bool MustResize = true;
  // Whether list and table cells must show their whole text.
  bool WholeCells = true;
};

namespace widgetcheck {

inline std::string Name(const QWidget* w) {
  std::string name = w->metaObject()->className();
  if (!w->objectName().isEmpty()) name += " \"" + w->objectName().toStdString() + "\"";
  QString text;
  if (auto* label = qobject_cast<const QLabel*>(w)) text = label->text();
  else if (auto* button = qobject_cast<const QAbstractButton*>(w)) text = button->text();
  else if (auto* box = qobject_cast<const QGroupBox*>(w)) text = box->title();
  if (!text.isEmpty()) {
    if (Qt::mightBeRichText(text)) {
      QTextDocument doc;
      doc.setHtml(text);
      text = doc.toPlainText();
    }
    name += " '" + text.simplified().left(40).toStdString() + "'";
  }
  if (const QWidget* p = w->parentWidget(); p && !w->isWindow()) {
    // The nearest named ancestor says where the widget sits.
    for (; p && !p->isWindow(); p = p->parentWidget())
      if (!p->objectName().isEmpty() && !p->objectName().startsWith("qt_")) break;
    if (p && !p->isWindow())
      name += " in " + std::string(p->metaObject()->className()) + " \"" + p->objectName().toStdString() + "\"";
  }
  return name;
}

inline std::string Size(QSize s) { return std::to_string(s.width()) + "x" + std::to_string(s.height()); }

// Widgets that Qt lays over others on purpose, or that are not controls.
inline bool Ignored(const QWidget* w) {
  return w->isWindow() || qobject_cast<const QFocusFrame*>(w) || qobject_cast<const QRubberBand*>(w) ||
         qobject_cast<const QMenu*>(w) || qobject_cast<const QSizeGrip*>(w) || w->objectName() == "qt_rubberband";
}

// Children of a scroll area's viewport move with its scroll bars: being cut
// off there is how scrolling works.
inline bool InsideScrolledViewport(const QWidget* w) {
  const QWidget* parent = w->parentWidget();
  if (!parent || !parent->parentWidget()) return false;
  auto* area = qobject_cast<const QAbstractScrollArea*>(parent->parentWidget());
  return area && area->viewport() == parent;
}

// The room a control needs: its text must fit whole.
inline QSize Needed(const QWidget* w) {
  if (auto* label = qobject_cast<const QLabel*>(w)) {
    if (label->text().isEmpty() && !label->pixmap().isNull()) return {};  // pictures may be scaled
    if (label->wordWrap()) return {label->minimumSizeHint().width(), label->heightForWidth(label->width())};
    return label->sizeHint();
  }
  if (auto* push = qobject_cast<const QPushButton*>(w)) {
    // Its text and icon; the style's least width for a button is a habit, not a need.
    const QFontMetrics metrics = push->fontMetrics();
    QString text = push->text();
    int width = metrics.horizontalAdvance(text.remove(QRegularExpression("&(?!&)"))) + 8;
    if (!push->icon().isNull()) width += push->iconSize().width() + 4;
    return {width, metrics.height()};
  }
  if (qobject_cast<const QAbstractButton*>(w)) {
    if (auto* tool = qobject_cast<const QToolButton*>(w); tool && tool->parentWidget() &&
        qobject_cast<const QTabBar*>(tool->parentWidget()))
      return {};  // a tab bar's own scroll buttons
    return w->sizeHint();
  }
  // Fields scroll their text sideways: they need their height and the
  // least width their style allows.
  if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QComboBox*>(w) ||
      qobject_cast<const QAbstractSpinBox*>(w)) {
    if (qobject_cast<const QLineEdit*>(w) && w->parentWidget() &&
        (qobject_cast<const QComboBox*>(w->parentWidget()) || qobject_cast<const QAbstractSpinBox*>(w->parentWidget())))
      return {};
    return {w->minimumSizeHint().width(), w->sizeHint().height()};
  }
  if (qobject_cast<const QGroupBox*>(w)) return w->minimumSizeHint();
  return {};
}

// Cells on view whose text is wider or taller than the cell (cut, elided or
// wrapped past its bottom).
inline void CheckCells(const QAbstractItemView* view, std::vector<std::string>& faults) {
  const QAbstractItemModel* model = view->model();
  if (!model) return;
  const QRect shown = view->viewport()->rect();
  const int rows = std::min(model->rowCount(view->rootIndex()), 500);
  const int cols = std::min(model->columnCount(view->rootIndex()), 60);
  int reported = 0;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      const QModelIndex index = model->index(r, c, view->rootIndex());
      const QString text = index.data(Qt::DisplayRole).toString();
      const QRect cell = view->visualRect(index);
      if (text.isEmpty() || !cell.isValid() || !cell.intersects(shown)) continue;
      const QSize need = view->sizeHintForIndex(index);
      if (need.width() <= cell.width() + 2 && need.height() <= cell.height() + 2) continue;
      if (++reported > 3) return;  // a few say enough
      faults.push_back(Name(view) + ": the cell '" + text.simplified().left(30).toStdString() + "' needs " +
                       Size(need) + " but has " + Size(cell.size()));
    }
}

inline void CheckWidget(const QWidget* w, const TWidgetCheckOptions& options, std::vector<std::string>& faults) {
  std::vector<const QWidget*> shown;
  for (QObject* o : w->children()) {
    auto* child = qobject_cast<const QWidget*>(o);
    if (!child || !child->isVisible() || Ignored(child)) continue;
    shown.push_back(child);
  }
  const bool scrolled = !shown.empty() && InsideScrolledViewport(shown.front());
  for (size_t i = 0; i < shown.size(); ++i) {
    const QWidget* a = shown[i];
    const QRect r = a->geometry();
    if (r.isEmpty()) {
      // A splitter may fold a pane away; anything else laid out to nothing is lost.
      if (!qobject_cast<const QSplitter*>(w))
        faults.push_back(Name(a) + ": shown with no room (" + Size(r.size()) + ")");
      continue;
    }
    if (!scrolled && !w->rect().contains(r))
      faults.push_back(Name(a) + ": cut off by its parent " + Name(w) + " (" + Size(r.size()) + " at " +
                       std::to_string(r.x()) + "," + std::to_string(r.y()) + " in " + Size(w->size()) + ")");
    const QSize need = Needed(a);
    if (need.isValid() && (a->width() < need.width() || a->height() < need.height()))
      faults.push_back(Name(a) + ": needs " + Size(need) + " but has " + Size(a->size()));
    if (scrolled) continue;
    for (size_t j = i + 1; j < shown.size(); ++j) {
      const QRect both = r.intersected(shown[j]->geometry());
      if (both.width() > options.OverlapTolerance && both.height() > options.OverlapTolerance)
        faults.push_back(Name(a) + " and " + Name(shown[j]) + " overlap (" + Size(both.size()) + ")");
    }
  }
  if (auto* view = qobject_cast<const QAbstractItemView*>(w); view && options.WholeCells) CheckCells(view, faults);
  for (const QWidget* child : shown) CheckWidget(child, options, faults);
}

// Whether the deepest widget at a point shows nothing there: a container
// that lays out others, seen between them.
inline bool Empty(const QWidget* window, const QWidget* at) {
  if (!at) return true;
  if (at == window) return true;
  if (qobject_cast<const QStackedWidget*>(at)) return true;
  if (qobject_cast<const QToolBar*>(at)) return false;  // a bar's free end is part of the bar
  if (auto* area = qobject_cast<const QScrollArea*>(at->parentWidget()); area && area->viewport() == at) return true;
  return at->layout() != nullptr;
}

// The largest rectangle of sample points that show nothing (cells of step pixels).
inline QRect LargestEmptyArea(const QWidget* window, int step) {
  const int cols = window->width() / step, rows = window->height() / step;
  std::vector<int> height(cols, 0);
  QRect best;
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < cols; ++x) {
      const QPoint p(x * step + step / 2, y * step + step / 2);
      height[x] = Empty(window, window->childAt(p)) ? height[x] + 1 : 0;
    }
    // Largest rectangle under the histogram ending at this row.
    std::vector<int> stack;
    for (int x = 0; x <= cols; ++x) {
      const int h = x < cols ? height[x] : 0;
      while (!stack.empty() && height[stack.back()] >= h) {
        const int top = height[stack.back()];
        stack.pop_back();
        const int left = stack.empty() ? 0 : stack.back() + 1;
        const QRect r(left * step, (y - top + 1) * step, (x - left) * step, top * step);
        if (top > 0 && r.width() * r.height() > best.width() * best.height()) best = r;
      }
      stack.push_back(x);
    }
  }
  return best;
}

}  // namespace widgetcheck

// Every fault of the window as it is laid out now, one line each.
inline std::vector<std::string> LayoutFaults(const QWidget& window, const TWidgetCheckOptions& options = {}) {
  std::vector<std::string> faults;
  widgetcheck::CheckWidget(&window, options, faults);
  const QRect empty = widgetcheck::LargestEmptyArea(&window, 8);
  const double share = double(empty.width()) * empty.height() / (double(window.width()) * window.height());
  if (share > options.MaxEmptyShare && empty.width() >= options.EmptyMinSide && empty.height() >= options.EmptyMinSide)
    faults.push_back(widgetcheck::Name(&window) + ": an empty area of " + widgetcheck::Size(empty.size()) + " at " +
                     std::to_string(empty.x()) + "," + std::to_string(empty.y()) + " in " +
                     widgetcheck::Size(window.size()));
  return faults;
}

inline std::string Joined(const std::vector<std::string>& faults) {
  std::string all;
  for (const std::string& f : faults) all += f + "\n";
  return all;
}

// The faults as text ("" when there are none), at the window's size.
inline std::string LayoutReport(const QWidget& window, const TWidgetCheckOptions& options = {}) {
  return Joined(LayoutFaults(window, options));
}

// The faults at the window's size and again at a smaller one (Qt keeps a
// window no smaller than its layout's least size), then the size it had.
// atSmaller, when given, sees the window at the smaller size (a screenshot).
inline std::string LayoutReportAtTwoSizes(QWidget& window, QSize smaller, const TWidgetCheckOptions& options = {},
                                          const std::function<void(QWidget&)>& atSmaller = {}) {
  std::string report = LayoutReport(window, options);
  const QSize size = window.size();
  if (options.MustResize && window.minimumSize() == window.maximumSize())
    report += widgetcheck::Name(&window) + ": has a fixed size of " + widgetcheck::Size(size) + "\n";
  window.resize(smaller.boundedTo(size));
  QApplication::processEvents();
  QTest::qWait(1);
  if (atSmaller) atSmaller(window);
  for (const std::string& f : LayoutFaults(window, options))
    report += "at " + widgetcheck::Size(window.size()) + ": " + f + "\n";
  window.resize(size);
  QApplication::processEvents();
  return report;
}

}  // namespace cataloguetest
