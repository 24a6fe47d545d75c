#include "core/files/FilePoll.h"

#include <string_view>
#include <unordered_map>

#include "core/files/SignalList.h"
#include "core/lengths/LengthRules.h"
#include "core/units/NumberText.h"

bool fileChanged(const FileStatus& now, const FileStatus& before) {
  // A dump truncates and rewrites within one second: whole seconds would hide its end.
  return now.modifiedSeconds != before.modifiedSeconds ||
         now.modifiedNanoseconds != before.modifiedNanoseconds || now.size != before.size ||
         now.file != before.file || now.device != before.device;
}

namespace {

// Name -> every record of that name, in list order (head plus a chain through next).
struct NameIndex {
  std::unordered_map<std::string_view, int32_t> head;
  std::vector<int32_t> next;

  explicit NameIndex(const std::vector<Signal>& list) : next(list.size(), -1) {
    head.reserve(list.size());
    // The last record of each chain, kept at its head's index: one hash lookup per record.
    std::vector<int32_t> tail(list.size(), -1);
    for (size_t i = 0; i < list.size(); ++i) {
      const int32_t idx = static_cast<int32_t>(i);
      auto [it, inserted] = head.try_emplace(list[i].name, idx);
      int32_t& last = tail[static_cast<size_t>(it->second)];
      if (!inserted) next[static_cast<size_t>(last)] = idx;
      last = idx;
    }
  }
};

// Records the poll's trouble (none after a success) and whether it is news to the user.
void noteTrouble(WatchState& state, WatchState::Trouble trouble, PollResult& result) {
  result.newTrouble = trouble != WatchState::none && trouble != state.trouble;
  state.trouble = trouble;
}

}  // namespace

PollResult pollFile(const std::string& path, std::vector<Signal>& list, WatchState& state,
                    const ReadChoices& choices) {
  PollResult result;
  ++state.polls;
  FileStatus newStat;
  if (!platform::statusOf(path, newStat)) {
    result.outcome = PollResult::statFailed;
    noteTrouble(state, WatchState::missing, result);
    return result;
  }
  if (!fileChanged(newStat, state.lastStat) && state.choices == choices) {
    noteTrouble(state, WatchState::none, result);
    return result;
  }
  ++state.reads;
  const NameIndex index(list);
  // Which names the file gave, by the index of their first record.
  std::vector<bool> named(list.size(), false);
  ReadInfo info;
  const int64_t records = readRecords(
      path,
      [&](const std::string& name, float length) {
        auto it = index.head.find(std::string_view(name));
        if (it == index.head.end()) {
          result.newName = true;
          return;
        }
        named[static_cast<size_t>(it->second)] = true;
        for (int32_t i = it->second; i >= 0; i = index.next[static_cast<size_t>(i)]) {
          Signal& s = list[static_cast<size_t>(i)];
          // A net without a delay is the same as one before it.
          if (s.length == length || (isNoDelay(s.length) && isNoDelay(length))) continue;
          s.length = length;
          result.changed.push_back(static_cast<size_t>(i));
        }
      },
      &info, choices);
  if (records < 0) {
    // Not taken as seen: the file may become readable without changing (permissions given
    // back), and must be read then.
    result.outcome = PollResult::unreadable;
    result.newName = false;
    noteTrouble(state, WatchState::unreadable, result);
    return result;
  }
  state.lastStat = info.status;
  state.choices = choices;
  noteTrouble(state, WatchState::none, result);
  result.kind = info.kind;
  // A board not read whole gave no record, and a lengths file without one is a dump caught
  // as it begins: either way there is nothing new to show, not even that the file is empty.
  // A board read whole without nets has lost them all.
  if (records == 0 && info.lengths == nullptr) {
    result.outcome = PollResult::nothing;
    return result;
  }
  result.outcome = PollResult::updated;
  result.lengths = info.lengths;
  result.source = info.source;
  // A board that gave any net gave all of them: a name it lacks is gone from the board. So
  // did a lengths file that says it is whole.
  if (result.kind != FileKind::lengths || (result.source != nullptr && records > 0))
    for (const auto& entry : index.head)
      if (!named[static_cast<size_t>(entry.second)]) result.lostName = true;
  return result;
}
