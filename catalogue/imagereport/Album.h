// The album's sheet: which records a page shows, in which cell, and the
// page label. Records are counted as the record list orders them.
#pragma once

#include <string>
#include <vector>

inline constexpr int kAlbumMaxCount = 9;
inline constexpr int kAlbumLabelBand = 20;  // pixels above the picture when labelled

struct TAlbumSheet {
  int Page = 0;       // from 1; 0 when no record counts
  int PageCount = 0;
  // Down lines of Across cells: the record's position in the record list
  // (from 1), or -1 for an empty cell.
  std::vector<std::vector<int>> Cells;
  bool NextEnabled = false;
  bool PreviousEnabled = false;
};

// Lays page `page` out; a page past the counted records falls back to the
// last page that holds one.
TAlbumSheet AlbumSheet(const std::vector<bool>& onSearchList, bool allRecords, int across, int down, int page);

// "Page 2 of 5".
std::string AlbumPageLabel(const TAlbumSheet& sheet);
// "3 X 3".
std::string AlbumSizeLabel(int across, int down);
// "Album View (All Records)" or "Album View (Searched Records)".
std::string AlbumCaption(bool allRecords);
// "3: name".
std::string AlbumCellLabel(int position, const std::string& recordName);

struct TAlbumCellSize {
  int Width = 0;
  int Height = 0;
};
TAlbumCellSize AlbumCellSize(int sheetWidth, int sheetHeight, int across, int down);

// The picture shown for a record with `pictureCount` pictures: the chosen
// number (from 1) when the record has it, else nothing (the placeholder).
inline bool AlbumHasPicture(int pictureNumber, int pictureCount) {
  return pictureNumber >= 1 && pictureNumber <= pictureCount;
}
