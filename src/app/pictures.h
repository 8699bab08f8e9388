#pragma once
// The five pictures, each read from its PNG file beside the program at first
// use and shared from then on. A missing or unreadable file gives no picture
// (nullptr) and is looked for again at the next request.

class QPixmap;
class QString;

namespace Pictures {
const QPixmap* logo2();
const QPixmap* verde();
const QPixmap* rojo();
const QPixmap* naranja();
const QPixmap* verde300x30();

// The folder the files are read from; by default the program's own.
void setFolder(const QString& folder);
}  // namespace Pictures
