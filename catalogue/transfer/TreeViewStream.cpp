#include "catalogue/transfer/TreeViewStream.h"

#include "catalogue/formats/FormatError.h"

namespace {

void PutUInt32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void EncodeLevel(std::string& out, const std::vector<TChoiceNode>& nodes) {
  PutUInt32(out, static_cast<uint32_t>(nodes.size()));
  for (const TChoiceNode& node : nodes) {
    PutUInt32(out, static_cast<uint32_t>(node.Text.size()));
    out += node.Text;
    EncodeLevel(out, node.Children);
  }
}

class TNodeReader {
 public:
  explicit TNodeReader(std::string_view data) : data_(data) {}

  std::vector<TChoiceNode> Level(int depth) {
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
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(data_[pos_ + i])) << (8 * i);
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
