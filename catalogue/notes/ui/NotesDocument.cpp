/*
 * Converts a note's rich text to and from a Qt text document. CharFormatOf and TextFormatOf map
 * one TTextFormat to and from a QTextCharFormat. FillDocument writes one block per paragraph and
 * one insertion per run. ReadDocument walks the blocks and their fragments and rebuilds the text
 * from them.
 */
#include "catalogue/notes/ui/NotesDocument.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <algorithm>
#include <cmath>

QTextCharFormat CharFormatOf(const TTextFormat& f) {
  QTextCharFormat q;
  if (!f.Family.empty()) q.setFontFamilies({QString::fromStdString(f.Family)});
  // Half points to points: 24 gives 12.0.
  if (f.HalfPoints > 0) q.setFontPointSize(f.HalfPoints / 2.0);
  if (f.Bold) q.setFontWeight(QFont::Bold);
  if (f.Italic) q.setFontItalic(true);
  if (f.Underline) q.setFontUnderline(true);
  // The stored colour is 24-bit RGB, so full alpha is added.
  if (f.Color) q.setForeground(QColor::fromRgb(static_cast<QRgb>(*f.Color | 0xFF000000u)));
  return q;
}

TTextFormat TextFormatOf(const QTextCharFormat& q) {
  TTextFormat f;
  // Font families are preferred, with the older single font-family property as a fallback.
  if (q.hasProperty(QTextFormat::FontFamilies)) {
    const QStringList families = q.property(QTextFormat::FontFamilies).toStringList();
    if (!families.isEmpty()) f.Family = families.first().toStdString();
  } else if (q.hasProperty(QTextFormat::FontFamily)) {
    f.Family = q.property(QTextFormat::FontFamily).toString().toStdString();
  }
  if (q.hasProperty(QTextFormat::FontPointSize)) {
    const double points = q.fontPointSize();
    // Points are doubled and rounded, so 10.5 gives 21; the result is kept to 1..3276 half points,
    // as the RTF reader keeps sizes.
    if (points > 0) f.HalfPoints = std::clamp(static_cast<int>(std::lround(points * 2)), 1, 3276);
  }
  // DemiBold or heavier counts as bold; an unset weight is not bold.
  f.Bold = q.hasProperty(QTextFormat::FontWeight) && q.fontWeight() >= QFont::DemiBold;
  f.Italic = q.fontItalic();
  f.Underline = q.fontUnderline();
  // Only an explicit brush with a style is a colour; no brush means the automatic colour.
  if (q.hasProperty(QTextFormat::ForegroundBrush) && q.foreground().style() != Qt::NoBrush)
    f.Color = q.foreground().color().rgb() & 0xFFFFFFu;
  return f;
}

void FillDocument(QTextDocument& document, const TRichText& text) {
  document.clear();
  QTextCursor cursor(&document);
  for (size_t p = 0; p < text.Paragraphs.size(); ++p) {
    // The first paragraph uses the block a cleared document already has; each later one starts a
    // new block with default formats.
    if (p) cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    for (const TTextRun& run : text.Paragraphs[p].Runs)
      cursor.insertText(QString::fromStdString(run.Text), CharFormatOf(run.Format));
  }
}

TRichText ReadDocument(const QTextDocument& document) {
  TRichText text;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    text.AddParagraph();
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      if (!fragment.isValid()) continue;
      QString piece = fragment.text();
      piece.replace(QChar::LineSeparator, QChar('\n'));
      // Separators inside a fragment become '\n' in the run text handed to Append.
      piece.replace(QChar::ParagraphSeparator, QChar('\n'));
      piece.remove(QChar::ObjectReplacementCharacter);
      text.Append(TextFormatOf(fragment.charFormat()), piece.toStdString());
    }
  }
  // An Empty() text is returned as a fresh one with no paragraphs, even though each block added
  // one.
  if (text.Empty()) return TRichText{};
  return text;
}
