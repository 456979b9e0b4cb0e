// The note between rich text and Qt's text document, the notes page's format
// bar, and a picture of the page with formatted text.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFontComboBox>
#include <QImage>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolBar>

#include "catalogue/notes/Rtf.h"
#include "catalogue/notes/ui/NotesDocument.h"
#include "catalogue/notes/ui/NotesPage.h"

namespace {

// A format built attribute by attribute.
struct F : TTextFormat {
  F& B() { Bold = true; return *this; }
  F& I() { Italic = true; return *this; }
  F& U() { Underline = true; return *this; }
  F& Fam(std::string family) { Family = std::move(family); return *this; }
  F& Size(int halfPoints) { HalfPoints = halfPoints; return *this; }
  F& Col(uint32_t rgb) { Color = rgb; return *this; }
};

// Sizes are in half points, so 32 is the 16-point serif and 21 is the 10.5-point mono named in the
// text. The sample also holds an empty paragraph, a tab and multi-byte UTF-8 text.
TRichText Sample() {
  TRichText t;
  t.Append({}, "Plain, ");
  t.Append(F().B(), "bold, ");
  t.Append(F().I(), "italic, ");
  t.Append(F().U(), "underlined");
  t.AddParagraph();
  t.Append(F().Fam("DejaVu Serif").Size(32), "Serif 16 ");
  t.Append(F().Fam("DejaVu Sans Mono").Size(21).Col(0x0000FF), "mono 10.5 blue");
  t.AddParagraph();
  t.AddParagraph();
  t.Append(F().B().I().U().Col(0xFF0000), "all\tred");
  t.Append({}, " caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xE4\xB8\xAD");
  return t;
}

TEST(NotesDocument, RichTextRoundTripsThroughTheDocument) {
  std::vector<std::pair<const char*, TRichText>> cases;
  cases.push_back({"sample", Sample()});
  // Each attribute sits alone after a plain "a ", so the document has to split runs at that point.
  // Black and white test that explicit colours are kept.
  for (TTextFormat f : {F().B(), F().I(), F().U(),
                        F().Fam("Lato"), F().Size(17),
                        F().Col(0x000000), F().Col(0xFFFFFF)}) {
    TRichText t;
    t.Append({}, "a ");
    t.Append(f, "b");
    cases.push_back({"one attribute", t});
  }
  {
    TRichText t;
    t.AddParagraph();
    t.AddParagraph();
    t.Append({}, "after two empty lines");
    cases.push_back({"leading empty paragraphs", t});
  }
  cases.push_back({"empty", TRichText{}});
  for (const auto& [name, text] : cases) {
    QTextDocument doc;
    FillDocument(doc, text);
    EXPECT_EQ(ReadDocument(doc), text) << name;
    // And on through the stored form.
    QTextDocument again;
    // The second trip through WriteRtf and ReadRtf checks that the stored form keeps everything
    // the document kept.
    FillDocument(again, ReadRtf(WriteRtf(ReadDocument(doc))));
    EXPECT_EQ(ReadDocument(again), text) << name;
  }
}

TEST(NotesDocument, ReadsWhatTheEditorMayHold) {
  QTextDocument doc;
  // Background and strike-out have no field in TTextFormat, so reading the document has to drop
  // them. Only bold and the text colour survive.
  doc.setHtml("<p><b>bold</b><span style=\"color:#ff0000; background:#00ff00\">red</span> "
              "<s>struck</s><br/>after break</p>");
  TRichText read = ReadDocument(doc);
  ASSERT_EQ(read.Paragraphs.size(), 2u);
  ASSERT_GE(read.Paragraphs[0].Runs.size(), 3u);
  EXPECT_EQ(read.Paragraphs[0].Runs[0].Text, "bold");
  EXPECT_TRUE(read.Paragraphs[0].Runs[0].Format.Bold);
  EXPECT_EQ(read.Paragraphs[0].Runs[1].Text, "red");
  EXPECT_EQ(read.Paragraphs[0].Runs[1].Format.Color, 0xFF0000u);
  // Strike-out is not kept, so it joins the plain text around it.
  EXPECT_EQ(read.Paragraphs[0].Runs[2].Text, " struck");
  // The "<br/>" is read as a paragraph break, which gives the two paragraphs asserted above.
  EXPECT_EQ(read.Paragraphs[1].PlainText(), "after break");

  // An editor with nothing typed stores nothing.
  QTextDocument empty;
  EXPECT_TRUE(ReadDocument(empty).Paragraphs.empty());
  QTextDocument blank;
  // Typing and then deleting everything leaves an edited but empty document, and that must still
  // write "".
  QTextCursor(&blank).insertText("x");
  QTextCursor c(&blank);
  c.select(QTextCursor::Document);
  c.removeSelectedText();
  EXPECT_EQ(WriteRtf(ReadDocument(blank)), "");
}

// Returns -1 when the box has no entry with that name, as QComboBox::findText does.
int ColorEntry(QComboBox* box, const char* name) { return box->findText(name); }

TEST(NotesPage, ShowsStoredNotesAndTheFormatAtTheCursor) {
  TNotesPage page;
  page.resize(700, 400);
  const std::string stored =
      "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}{\\f1 DejaVu Serif;}}{\\colortbl ;\\red255\\green0\\blue0;}"
      "\\pard\\f0\\fs20 plain {\\b\\f1\\fs28\\cf1 bold serif}\\par second\\par}";
  page.ShowRtf(stored);
  EXPECT_EQ(page.PlainText(), "plain bold serif\r\nsecond");
  // Rtf() returns the note as rewritten by WriteRtf, not the stored string, so the two compare
  // equal only after ReadRtf and WriteRtf.
  EXPECT_EQ(page.Rtf(), WriteRtf(ReadRtf(stored)));
  EXPECT_FALSE(page.Editor()->document()->isUndoAvailable());

  QTextCursor cursor = page.Editor()->textCursor();
  // "plain " is six characters, so position 9 falls inside "bold serif", set at "\fs28". The size
  // box therefore shows 28 / 2 = 14.
  cursor.setPosition(9);  // inside "bold serif"
  page.Editor()->setTextCursor(cursor);
  EXPECT_TRUE(page.BoldAction()->isChecked());
  EXPECT_FALSE(page.ItalicAction()->isChecked());
  EXPECT_EQ(page.FontBox()->currentFont().family(), "DejaVu Serif");
  EXPECT_EQ(page.SizeBox()->currentText(), "14");
  EXPECT_EQ(page.ColorBox()->currentIndex(), ColorEntry(page.ColorBox(), "Red"));

  cursor.setPosition(2);  // inside "plain"
  page.Editor()->setTextCursor(cursor);
  EXPECT_FALSE(page.BoldAction()->isChecked());
  EXPECT_EQ(page.SizeBox()->currentText(), "10");
  EXPECT_EQ(page.ColorBox()->currentIndex(), 0);

  // A colour the box does not list is added to it.
  page.ShowRtf("{\\rtf1{\\colortbl;\\red1\\green2\\blue3;}\\cf1 odd}");
  // Colour 1, 2, 3 matches no named entry, so it is added and shown as "#010203".
  EXPECT_EQ(page.ColorBox()->currentText(), "#010203");

  page.ShowRtf("plain text note\r\nline two");
  EXPECT_EQ(page.PlainText(), "plain text note\r\nline two");
  page.ShowRtf("");
  EXPECT_EQ(page.Rtf(), "");
  page.ShowRtf("{\\rtf1 trunc{\\b ated");
  EXPECT_EQ(page.PlainText(), "truncated");
}

TEST(NotesPage, FormatBarAppliesToTheSelectionAndToTyping) {
  TNotesPage page;
  page.ShowRtf("one two three");
  QTextEdit* editor = page.Editor();
  QTextCursor cursor = editor->textCursor();
  cursor.setPosition(4);
  // Positions 4 to 7 select "two", so only that word takes the format, leaving three runs.
  cursor.setPosition(7, QTextCursor::KeepAnchor);  // "two"
  editor->setTextCursor(cursor);
  page.BoldAction()->trigger();
  page.setItalic(true);
  page.setUnderline(true);
  page.setFontFamily("DejaVu Sans Mono");
  page.setFontSize("18");
  // A size that isn't a number is ignored, so 18 points stays and reads back as 36 half points.
  page.setFontSize("huge");  // ignored
  page.setColorEntry(ColorEntry(page.ColorBox(), "Green"));

  TRichText read = ReadRtf(page.Rtf());
  ASSERT_EQ(read.Paragraphs.size(), 1u);
  ASSERT_EQ(read.Paragraphs[0].Runs.size(), 3u);
  EXPECT_EQ(read.Paragraphs[0].Runs[0], (TTextRun{{}, "one "}));
  EXPECT_EQ(read.Paragraphs[0].Runs[1],
            (TTextRun{{"DejaVu Sans Mono", 36, true, true, true, 0x008000}, "two"}));
  EXPECT_EQ(read.Paragraphs[0].Runs[2], (TTextRun{{}, " three"}));

  // Switching attributes off and the automatic colour take them away again.
  page.BoldAction()->trigger();
  // Entry 0 removes the colour altogether (nullopt), rather than setting black.
  page.setColorEntry(0);
  read = ReadRtf(page.Rtf());
  EXPECT_FALSE(read.Paragraphs[0].Runs[1].Format.Bold);
  EXPECT_FALSE(read.Paragraphs[0].Runs[1].Format.Color.has_value());

  // With no selection the format is for what is typed next.
  cursor.movePosition(QTextCursor::End);
  editor->setTextCursor(cursor);
  // With the cursor at the end and no selection, the empty family and bold only shape the "!!"
  // typed next, which becomes its own last run.
  page.setFontFamily("");
  page.setBold(true);
  QTest::keyClicks(editor, "!!");
  read = ReadRtf(page.Rtf());
  ASSERT_GE(read.Paragraphs[0].Runs.size(), 4u);
  EXPECT_EQ(read.Paragraphs[0].Runs.back().Text, "!!");
  EXPECT_TRUE(read.Paragraphs[0].Runs.back().Format.Bold);

  // A read-only page changes nothing.
  const std::string before = page.Rtf();
  // Read-only disables the format bar, and a format call on a full selection must leave the stored
  // RTF unchanged.
  page.SetEditable(false);
  EXPECT_FALSE(page.FormatBar()->isEnabled());
  editor->selectAll();
  page.setItalic(true);
  EXPECT_EQ(page.Rtf(), before);
}

TEST(NotesPage, Screenshot) {
  TNotesPage page;
  page.resize(760, 360);
  TRichText text = Sample();
  text.AddParagraph();
  text.Append(F().Size(40).Col(0x008000), "Large green heading");
  page.ShowRtf(WriteRtf(text));
  page.show();
  QApplication::processEvents();
  QImage image = page.grab().toImage();

  bool red = false;
  bool blue = false;
  // Every pixel is scanned for a strongly red one (from "all\tred") and a strongly blue one (from
  // the 0x0000FF mono run). The green heading is not checked.
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      red = red || (c.red() > 200 && c.green() < 60 && c.blue() < 60);
      blue = blue || (c.blue() > 200 && c.red() < 60 && c.green() < 60);
    }
  EXPECT_TRUE(red);
  EXPECT_TRUE(blue);
  // The folder comes from the environment variable, falling back to the current directory, unlike
  // the other tests, which use the compile-time QUANDRA_BINARY_DIR.
  const QString folder = qEnvironmentVariable("QUANDRA_BINARY_DIR", ".") + "/screenshots";
  QDir().mkpath(folder);
  EXPECT_TRUE(image.save(folder + "/notes_page.png"));
}

}  // namespace
