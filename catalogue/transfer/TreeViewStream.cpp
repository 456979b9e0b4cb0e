/*
 * Turns a choice tree into nested levels, each a count followed by length-prefixed texts, and back
 * again, and wraps the bytes as the tree view component's binary property. EncodeLevel writes each
 * node and then its children, depth first. TNodeReader reads in the same order, with one position
 * shared by its recursive Level calls, and DecodeTreeNodes rejects any bytes left over.
 */
#include "catalogue/transfer/TreeViewStream.h"

#include "catalogue/formats/FormatError.h"
#include "classlib/LittleEndian.h"

namespace {

void EncodeLevel(std::string& out, const std::vector<TChoiceNode>& nodes) {
  classlib::AppendLE(out, static_cast<uint32_t>(nodes.size()), 4);
  for (const TChoiceNode& node : nodes) {
    classlib::AppendLE(out, static_cast<uint32_t>(node.Text.size()), 4);
    out += node.Text;
    EncodeLevel(out, node.Children);
  }
}

class TNodeReader {
 public:
  explicit TNodeReader(std::string_view data) : data_(data) {}

  std::vector<TChoiceNode> Level(int depth) {
    // Depth is counted so that a deeply nested stream throws instead of recursing without bound.
    if (depth > kMaxValueNesting) throw ECatalogueFormatError("Tree nodes nest too deeply");
    const uint32_t count = UInt32();
    // Every node takes at least 8 bytes.
    if (count > (data_.size() - pos_) / 8) throw ECatalogueFormatError("Tree node count exceeds the data");
    std::vector<TChoiceNode> nodes(count);
    for (TChoiceNode& node : nodes) {
      const uint32_t length = UInt32();
      if (length > data_.size() - pos_) throw ECatalogueFormatError("Tree node text exceeds the data");
      node.Text.assign(data_.substr(pos_, length));
      pos_ += length;
      node.Children = Level(depth + 1);
    }
    return nodes;
  }
  bool AtEnd() const { return pos_ == data_.size(); }

 private:
  uint32_t UInt32() {
    if (data_.size() - pos_ < 4) throw ECatalogueFormatError("Tree nodes end early");
    const auto v = static_cast<uint32_t>(classlib::GetLE(data_.data() + pos_, 4));
    pos_ += 4;
    return v;
  }

  std::string_view data_;
  size_t pos_ = 0;
};

}  // namespace

std::string EncodeTreeNodes(const std::vector<TChoiceNode>& nodes) {
  std::string out;
  EncodeLevel(out, nodes);
  return out;
}

std::vector<TChoiceNode> DecodeTreeNodes(std::string_view data) {
  TNodeReader reader(data);
  auto nodes = reader.Level(0);
  if (!reader.AtEnd()) throw ECatalogueFormatError("Tree nodes are followed by other bytes");
  return nodes;
}

TStoredComponent TreeViewComponent(std::string_view choiceTreeStream) {
  TStoredComponent c;
  c.ClassName = kTreeViewClass;
  c.Name = kTreeViewName;
  c.Set(kTreeViewItemsProperty, TStoredValue::OfBinary(EncodeTreeNodes(ParseChoiceTree(choiceTreeStream))));
  return c;
}
