// The graph windows' message texts.
#pragma once

namespace GraphMsg {
inline constexpr const char* kCaption = "Graph Function";
inline constexpr const char* kClose = "Close";
}  // namespace GraphMsg
