// The notes page of the main window: the note editor and its format bar
// (font, size, bold, italic, underline, colour). The page holds the note as
// the window shows it; the record binder takes it as RTF (Rtf) before every
// save and shows the stored note (ShowRtf) after every load.
#pragma once

#include <QWidget>
#include <string>

class QAction;
class QComboBox;
class QFontComboBox;
class QTextCharFormat;
class QTextEdit;
class QToolBar;

class TNotesPage : public QWidget {
  Q_OBJECT
 public:
  explicit TNotesPage(QWidget* parent = nullptr);

  // The note as stored: RTF, or "" when the editor is empty.
  std::string Rtf() const;
  // Shows a stored note (RTF or plain text; damaged RTF shows what could be
  // read). The editor's undo history starts anew.
  void ShowRtf(const std::string& stored);
  std::string PlainText() const;
  // Read-only while no database is open; the format bar follows.
  void SetEditable(bool editable);

  QTextEdit* Editor() const { return editor_; }
  QToolBar* FormatBar() const { return bar_; }
  QFontComboBox* FontBox() const { return font_; }
  QComboBox* SizeBox() const { return size_; }
  QComboBox* ColorBox() const { return color_; }
  QAction* BoldAction() const { return bold_; }
  QAction* ItalicAction() const { return italic_; }
  QAction* UnderlineAction() const { return underline_; }

 public slots:
  // Each applies to the selection, or to what is typed next.
  void setFontFamily(const QString& family);
  // A size in points; text that is not a size from 1 to 1638 is ignored.
  void setFontSize(const QString& size);
  void setBold(bool on);
  void setItalic(bool on);
  void setUnderline(bool on);
  // An entry of the colour box; entry 0 is the automatic colour.
  void setColorEntry(int index);

 private:
  void mergeFormat(const QTextCharFormat& format);
  // The bar shows the format at the cursor.
  void showFormat(const QTextCharFormat& format);

  QToolBar* bar_;
  QFontComboBox* font_;
  QComboBox* size_;
  QComboBox* color_;
  QAction* bold_;
  QAction* italic_;
  QAction* underline_;
  QTextEdit* editor_;
  bool showing_ = false;
};
