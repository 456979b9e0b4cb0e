// A choice tree as the export file carries it: the stored component of the
// hidden tree view "DescriptionTree" (class "TTreeView") after the tree was
// loaded into it.
//
// The component has one property, the binary "Items.Data", which holds the
// nodes. Its layout is ours (the web service reads it); all numbers are
// unsigned 32-bit little-endian:
//
//   Level := Count, then Count times Node       (the top level first)
//   Node  := TextLength, the text's UTF-8 bytes, then its children as a Level
//
// So a tree of "Coins" with the children "Penny" and "Dime" is
//   01 00 00 00  05 00 00 00 "Coins"  02 00 00 00
//     05 00 00 00 "Penny" 00 00 00 00   04 00 00 00 "Dime" 00 00 00 00
// An empty tree is a count of 0. Nodes keep the order of the tree's lines.
// tests/catalogue/transfer/data/descriptiontree.bin is the golden stream.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "catalogue/fields/Fields.h"
#include "catalogue/formats/ComponentStream.h"

inline constexpr const char* kTreeViewClass = "TTreeView";
inline constexpr const char* kTreeViewName = "DescriptionTree";
inline constexpr const char* kTreeViewItemsProperty = "Items.Data";

// The nodes as "Items.Data" holds them.
std::string EncodeTreeNodes(const std::vector<TChoiceNode>& nodes);
// Back from "Items.Data"; raises ECatalogueFormatError when the bytes do not
// hold a whole tree (counts are bounded by the bytes left).
std::vector<TChoiceNode> DecodeTreeNodes(std::string_view data);

// The tree view component of a choice tree stream (the template's form).
TStoredComponent TreeViewComponent(std::string_view choiceTreeStream);
