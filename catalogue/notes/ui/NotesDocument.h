// The note's rich text in Qt's text document and back. Runs in the default
// format take the editor's font; attributes the note does not keep (such as
// a pasted background) are dropped when the document is read.
#pragma once

#include <QTextCharFormat>

#include "catalogue/notes/RichText.h"

class QTextDocument;

QTextCharFormat CharFormatOf(const TTextFormat& format);
TTextFormat TextFormatOf(const QTextCharFormat& format);

// Replaces the document's content with text (one block per paragraph).
void FillDocument(QTextDocument& document, const TRichText& text);
// The document as rich text: a block is a paragraph, a line separator inside
// a block starts a new one, embedded objects are left out. An empty document
// gives an empty text (no paragraphs).
TRichText ReadDocument(const QTextDocument& document);
