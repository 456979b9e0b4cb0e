/*
 * Works out which record positions fill one page of the album view, plus its labels and cell
 * sizes. AlbumSheet counts the records that take part (all, or only those on the search list),
 * cuts them into pages of across times down cells and fills the chosen page line by line; the
 * label functions only format values they are given.
 */
#include "catalogue/imagereport/Album.h"

#include <algorithm>
#include <cmath>

TAlbumSheet AlbumSheet(const std::vector<bool>& onSearchList, bool allRecords, int across, int down, int page) {
  // Both counts are held to 1..kAlbumMaxCount, so k is at least 1 and the page count never divides
  // by zero.
  across = std::clamp(across, 1, kAlbumMaxCount);
  down = std::clamp(down, 1, kAlbumMaxCount);
  std::vector<int> counted;  // positions from 1
  for (size_t i = 0; i < onSearchList.size(); ++i) {
    if (allRecords || onSearchList[i]) counted.push_back(static_cast<int>(i) + 1);
  }
  const int k = across * down;
  const int total = static_cast<int>(counted.size());
  TAlbumSheet sheet;
  sheet.Cells.assign(down, std::vector<int>(across, -1));
  // Rounds up: 10 counted records on a 3 X 3 sheet give (10 + 8) / 9 = 2 pages.
  sheet.PageCount = (total + k - 1) / k;
  // Back as many pages as needed for the page to hold records; none counted leaves page 0.
  sheet.Page = std::clamp(page, 0, sheet.PageCount);
  if (sheet.Page == 0 && sheet.PageCount > 0) sheet.Page = 1;
  if (sheet.Page > 0) {
    const int first = k * (sheet.Page - 1);
    for (int n = first; n < std::min(first + k, total); ++n) {
      const int cell = n - first;
      sheet.Cells[cell / across][cell % across] = counted[n];
    }
  }
  sheet.NextEnabled = sheet.Page > 0 && total > k * sheet.Page;
  sheet.PreviousEnabled = sheet.Page > 1;
  return sheet;
}

std::string AlbumPageLabel(const TAlbumSheet& sheet) {
  return "Page " + std::to_string(sheet.Page) + " of " + std::to_string(sheet.PageCount);
}

std::string AlbumSizeLabel(int across, int down) { return std::to_string(across) + " X " + std::to_string(down); }

std::string AlbumCaption(bool allRecords) {
  return allRecords ? "Album View (All Records)" : "Album View (Searched Records)";
}

std::string AlbumCellLabel(int position, const std::string& recordName) {
  return std::to_string(position) + ": " + recordName;
}

TAlbumCellSize AlbumCellSize(int sheetWidth, int sheetHeight, int across, int down) {
  across = std::clamp(across, 1, kAlbumMaxCount);
  down = std::clamp(down, 1, kAlbumMaxCount);
  // Each cell is an equal rounded share of the sheet less two pixels, never below zero; 300 wide
  // over 3 across gives 98.
  return {std::max(0, static_cast<int>(std::lround(static_cast<double>(sheetWidth) / across)) - 2),
          std::max(0, static_cast<int>(std::lround(static_cast<double>(sheetHeight) / down)) - 2)};
}
