/*
 * Keeps files as numbered nodes that hold their bytes twice, durable and current, and keeps the
 * map from names to nodes twice in the same way, with logs of the changes in between. Calls that
 * change a file or an entry alter the current side and append to a log; SyncToDisk carries bytes
 * over to the durable side, and SyncFolderOf carries entries. PowerCutImages starts from the
 * durable side, applies parts of the logs and pairs the resulting entries with the byte states
 * from NodeStates. It changes nothing in the object, so it can run from the hook that Called
 * invokes.
 */
#include "support/power_cut_file_system.h"

#include <algorithm>
#include <cstring>

namespace {

// Calls fn with every combination of one index below each radix, or, where
// there are more than cap of them, with a fixed sample: the first, the last
// and pseudo-random ones, the same on every run.
void ForEachCombination(const std::vector<std::size_t>& radices,
                        std::size_t cap,
                        const std::function<void(const std::vector<std::size_t>&)>& fn) {
  // With no radices the product stays 1 and fn runs once with an empty list, so a moment without
  // unsynced entry changes still gives its images. A radix of 0 leaves nothing to choose from, so
  // fn is not called at all.
  std::size_t total = 1;
  bool overflows = false;
  for (std::size_t radix : radices) {
    if (radix == 0) return;
    // Dividing the cap tests the product before it is formed; total may wrap afterwards, but the
    // flag stays set. With a cap of 20000, a total of 5000 and a radix of 5, the limit is 4000, so
    // the sample is used.
    if (total > cap / radix) overflows = true;
    total *= radix;
  }
  std::vector<std::size_t> indices(radices.size(), 0);
  if (!overflows && total <= cap) {
    for (std::size_t n = 0; n < total; ++n) {
      // Reads n as a mixed-radix number, lowest digit first: with radices 2 and 3, n = 3 gives 3 %
      // 2 = 1, then 1 % 3 = 1, so the indices are {1, 1}.
      std::size_t rest = n;
      for (std::size_t i = 0; i < radices.size(); ++i) {
        indices[i] = rest % radices[i];
        rest /= radices[i];
      }
      fn(indices);
    }
    return;
  }
  // The state is local and starts from a constant, so equal radices get equal picks in every call.
  // A pick may come up twice; the images go into a set, where that does no harm.
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  for (std::size_t n = 0; n < cap; ++n) {
    for (std::size_t i = 0; i < radices.size(); ++i) {
      if (n == 0) {
        indices[i] = 0;
      } else if (n == 1) {
        indices[i] = radices[i] - 1;
      } else {
        state = state * 6364136223846793005u + 1442695040888963407u;
        // Takes the upper 31 bits, because the low bits of a generator that wraps at a power of
        // two repeat after short periods.
        indices[i] = static_cast<std::size_t>(state >> 33) % radices[i];
      }
    }
    fn(indices);
  }
}

// Puts data at offset and fills a gap past the old end with zeros: "cd" at 4 in "ab" gives "ab",
// two zeros, "cd". Write and the replay in NodeStates share it, so live and replayed bytes follow
// one rule. The offset must not be negative, which Seek ensures by refusing such positions.
void Apply(std::string* bytes, std::int64_t offset, const std::string& data) {
  std::size_t at = static_cast<std::size_t>(offset);
  if (bytes->size() < at + data.size()) bytes->resize(at + data.size(), '\0');
  std::memcpy(&(*bytes)[at], data.data(), data.size());
}

// Bytes [from, to) of bytes, zeros where it is shorter.
std::string Range(const std::string& bytes, std::size_t from, std::size_t to) {
  // Needs from <= to, as the length is unsigned. With 4100 bytes stored, the range 4096 to 5000
  // gives 4 of them and 900 zeros.
  std::string range(to - from, '\0');
  if (from < bytes.size()) {
    std::size_t have = std::min(to, bytes.size()) - from;
    std::memcpy(&range[0], bytes.data() + from, have);
  }
  return range;
}

}  // namespace

// "a/b/c" gives "a/b", while "/c" gives an empty string, which stays distinct from the "." of a
// bare name.
std::string FolderOfName(const std::string& name) {
  std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string(".") : name.substr(0, slash);
}

// Each file gets a node of its own with equal durable and current bytes and an empty log, so a
// power cut before the first change leaves exactly this disk.
PowerCutFileSystem::PowerCutFileSystem(const DiskImage& disk) {
  for (const auto& file : disk) {
    int node = NewNode();
    nodes_[node].durable = file.second;
    nodes_[node].current = file.second;
    durableEntries_[file.first] = node;
  }
  entries_ = durableEntries_;
}

PowerCutFileSystem::~PowerCutFileSystem() = default;

void PowerCutFileSystem::Called(const char* op, const std::string& name) {
  // The hook runs before the caller alters anything, so it sees the state the previous step left.
  // The current call is not yet in calls_ at that point.
  if (beforeCall_) beforeCall_();
  calls_.push_back(std::string(op) + " " + name);
}

// Searches the current entries for the file's node. The constructor and CreateHeld make a new node
// for each entry, so at most one name matches. A file still open after its entry was removed has
// no name left.
std::string PowerCutFileSystem::NameOf(File* file) const {
  int node = OpenOf(file)->node;
  for (const auto& entry : entries_) {
    if (entry.second == node) return entry.first;
  }
  return "(deleted file)";
}

// Nodes are never erased, so a number stays valid after its entry is removed, when durableEntries_
// may still refer to it. Growth can move the nodes, so no Node reference may be kept across this
// call.
int PowerCutFileSystem::NewNode() {
  nodes_.push_back(Node{});
  return static_cast<int>(nodes_.size()) - 1;
}

// The handle is the address of an OpenFile and must not be dereferenced as a File; OpenOf undoes
// the cast. Each OpenFile is allocated by itself, so handles stay valid while open_ grows. Two
// opens of one name share the node but have separate positions.
File* PowerCutFileSystem::Open(int node) {
  open_.push_back(std::make_unique<OpenFile>(OpenFile{node, 0}));
  return reinterpret_cast<File*>(open_.back().get());
}

PowerCutFileSystem::OpenFile* PowerCutFileSystem::OpenOf(File* file) const {
  return reinterpret_cast<OpenFile*>(file);
}

DiskImage PowerCutFileSystem::Current() const {
  DiskImage image;
  for (const auto& entry : entries_) {
    image[entry.first] = nodes_[entry.second].current;
  }
  return image;
}

Opened PowerCutFileSystem::OpenForReading(const char* name) {
  Called("OpenForReading", name);
  auto entry = entries_.find(name);
  return Opened{entry == entries_.end() ? nullptr : Open(entry->second),
                kNoReason};
}

Made PowerCutFileSystem::CreateHeld(const char* name) {
  Called("CreateHeld", name);
  ++changes_;
  if (entries_.count(name) != 0) return Made{nullptr, true, kNoReason};
  int node = NewNode();
  entries_[name] = node;
  // The entry is visible at once but only logged, so a cut before SyncFolderOf may lose the name
  // even if SyncToDisk has already saved the bytes.
  pendingEntries_.push_back(EntryChange{name, node});
  return Made{Open(node), false, kNoReason};
}

Holding PowerCutFileSystem::Hold(const char* name, HoldPurpose) {
  Called("Hold", name);
  auto entry = entries_.find(name);
  if (entry == entries_.end()) {
    return Holding{LockStatus::kMissing, nullptr, kNoReason};
  }
  return Holding{LockStatus::kNotLockable, Open(entry->second), kNoReason};
}

NameCheck PowerCutFileSystem::NameLeadsTo(const char* name, File* file) {
  Called("NameLeadsTo", name);
  auto entry = entries_.find(name);
  return entry != entries_.end() && entry->second == OpenOf(file)->node
             ? NameCheck::kLeadsToIt
             : NameCheck::kElsewhere;
}

Done PowerCutFileSystem::Stamp(File* file, FileStamp* stamp) {
  Called("Stamp", NameOf(file));
  // The node number serves as the file's identity and the change count as both times, so a stamp
  // differs after a write or truncation even where the size is the same. No clock is read, which
  // keeps runs repeatable.
  const Node& node = nodes_[OpenOf(file)->node];
  *stamp = FileStamp{0, static_cast<std::uint64_t>(OpenOf(file)->node),
                     static_cast<std::int64_t>(node.current.size()),
                     node.changes, node.changes};
  return kDone;
}

Done PowerCutFileSystem::Truncate(File* file) {
  Called("Truncate", NameOf(file));
  ++changes_;
  Node& node = nodes_[OpenOf(file)->node];
  node.current.clear();
  // Earlier writes stay in the log ahead of the truncation, since an ordered cut may fall between
  // them. Open positions do not move: a write at position 10 after this puts ten zeros in front.
  node.pending.push_back(Change{true, 0, std::string()});
  ++node.changes;
  return kDone;
}

Done PowerCutFileSystem::Seek(File* file, std::int64_t offset) {
  Called("Seek", NameOf(file));
  if (offset < 0) return Failed(kNoReason);
  OpenOf(file)->position = offset;
  return kDone;
}

Done PowerCutFileSystem::SeekToEnd(File* file, std::int64_t* size) {
  Called("SeekToEnd", NameOf(file));
  OpenFile* open = OpenOf(file);
  open->position = static_cast<std::int64_t>(nodes_[open->node].current.size());
  *size = open->position;
  return kDone;
}

Got PowerCutFileSystem::Read(File* file, void* into, std::size_t size) {
  Called("Read", NameOf(file));
  OpenFile* open = OpenOf(file);
  const std::string& bytes = nodes_[open->node].current;
  std::size_t at = static_cast<std::size_t>(open->position);
  // A position at or past the end reads 0 bytes and does not fail. Testing that first keeps the
  // unsigned subtraction from wrapping.
  std::size_t got = at >= bytes.size() ? 0 : std::min(size, bytes.size() - at);
  if (got > 0) std::memcpy(into, bytes.data() + at, got);
  open->position += static_cast<std::int64_t>(got);
  return Got{got, kNoReason};
}

Done PowerCutFileSystem::Write(File* file, const void* from, std::size_t size) {
  Called("Write", NameOf(file));
  ++changes_;
  OpenFile* open = OpenOf(file);
  Node& node = nodes_[open->node];
  std::string data(static_cast<const char*>(from), size);
  Apply(&node.current, open->position, data);
  // The log keeps its own copy of the bytes and the offset from before the position moves on, so a
  // replay puts them where they went.
  node.pending.push_back(Change{false, open->position, data});
  ++node.changes;
  open->position += static_cast<std::int64_t>(size);
  return kDone;
}

Done PowerCutFileSystem::SyncToDisk(File* file) {
  Called("SyncToDisk", NameOf(file));
  ++changes_;
  Node& node = nodes_[OpenOf(file)->node];
  // Takes over all bytes of the node, whichever handle wrote them. The log can then be emptied,
  // because later cuts start from this content.
  node.durable = node.current;
  node.pending.clear();
  return kDone;
}

Done PowerCutFileSystem::Close(File* file) {
  Called("Close", NameOf(file));
  OpenFile* open = OpenOf(file);
  // Erasing the element destroys the OpenFile, so the handle must not be used afterwards. The node
  // and its bytes remain.
  for (auto it = open_.begin(); it != open_.end(); ++it) {
    if (it->get() == open) {
      open_.erase(it);
      break;
    }
  }
  return kDone;
}

Done PowerCutFileSystem::RemoveHeld(const char* name, File* file) {
  Called("RemoveHeld", name);
  ++changes_;
  auto entry = entries_.find(name);
  // A name that was removed and created again leads to another node, and its entry is left alone.
  // This must be worked out before Close destroys the OpenFile.
  bool leadsToIt = entry != entries_.end() && entry->second == OpenOf(file)->node;
  if (leadsToIt) {
    entries_.erase(entry);
    pendingEntries_.push_back(EntryChange{name, -1});
  }
  // Closes in both outcomes, so the caller must not close the file again. It also records a second
  // call and runs the hook again, now with the entry gone; after a removal the recorded name is
  // "(deleted file)".
  Close(file);
  return leadsToIt ? kDone : Failed(kNoReason);
}

EntryKind PowerCutFileSystem::Inspect(const char* name) {
  Called("Inspect", name);
  return entries_.count(name) != 0 ? EntryKind::kRegularFile
                                   : EntryKind::kMissing;
}

Done PowerCutFileSystem::ListFolder(const char* folder,
                                    FolderEntryVisitor visit, void* context) {
  Called("ListFolder", folder);
  // The folder's part of a name ends in its separator.
  std::string wanted = folder[0] == '\0'
                           ? std::string(".")
                           : std::string(folder, std::strlen(folder) - 1);
  for (const auto& entry : entries_) {
    // Compares the whole folder part, so deeper files are left out: "a/b/c" lies in "a/b", not in
    // "a". A visitor that returns false ends the listing without a failure.
    if (FolderOfName(entry.first) != wanted) continue;
    std::size_t slash = entry.first.rfind('/');
    std::string name = slash == std::string::npos ? entry.first
                                                  : entry.first.substr(slash + 1);
    if (!visit(name.c_str(), EntryKind::kRegularFile, context)) break;
  }
  return kDone;
}

Done PowerCutFileSystem::SyncFolderOf(const char* name) {
  Called("SyncFolderOf", name);
  ++changes_;
  std::string folder = FolderOfName(name);
  std::vector<EntryChange> still;
  // Goes through the log in order, so the last change to a name wins: created and then removed
  // ends with no entry. Changes in other folders keep their order for a later sync.
  for (const EntryChange& change : pendingEntries_) {
    if (FolderOfName(change.name) != folder) {
      still.push_back(change);
    } else if (change.node < 0) {
      durableEntries_.erase(change.name);
    } else {
      durableEntries_[change.name] = change.node;
    }
  }
  pendingEntries_ = still;
  return kDone;
}

std::vector<std::string> PowerCutFileSystem::NodeStates(
    int number, PowerCutModel model) const {
  const Node& node = nodes_[number];
  // The durable bytes are a possible outcome under both models, so the result is never empty and a
  // file never gives PowerCutImages a radix of 0. The set drops duplicates and fixes the order.
  std::set<std::string> states{node.durable};
  if (model == PowerCutModel::kOrdered) {
    // Collects the bytes after each step of the log: durable "ab", a truncation, then "xyz" at 0
    // give "ab", "" and "xyz".
    std::string bytes = node.durable;
    for (const Change& change : node.pending) {
      if (change.truncate) {
        bytes.clear();
      } else {
        Apply(&bytes, change.offset, change.bytes);
      }
      states.insert(bytes);
    }
    return std::vector<std::string>(states.begin(), states.end());
  }

  // Writeback: the sizes the file had after each unsynced change since the
  // last truncation, over what it held before (nothing, once truncated).
  std::size_t start = 0;
  bool truncated = false;
  for (std::size_t i = 0; i < node.pending.size(); ++i) {
    if (node.pending[i].truncate) {
      start = i + 1;
      truncated = true;
    }
  }
  const std::string base = truncated ? std::string() : node.durable;
  std::vector<std::size_t> sizes;
  std::size_t size = base.size();
  if (truncated) sizes.push_back(0);
  for (std::size_t i = start; i < node.pending.size(); ++i) {
    const Change& change = node.pending[i];
    // A write inside the file adds no new size: 100 durable bytes, then 50 bytes at 100 and 10 at
    // 0, give just 150. The size never shrinks here, so a comparison with the last one finds all
    // duplicates.
    size = std::max(size, static_cast<std::size_t>(change.offset) +
                              change.bytes.size());
    if (sizes.empty() || sizes.back() != size) sizes.push_back(size);
  }
  if (sizes.size() > kMaxSizes) {
    std::vector<std::size_t> sample;
    for (std::size_t i = 0; i < kMaxSizes; ++i) {
      // Spreads the picks evenly and keeps both ends: 11 sizes give the indices 0, 2, 4, 6, 8 and
      // 10.
      sample.push_back(sizes[i * (sizes.size() - 1) / (kMaxSizes - 1)]);
    }
    sizes = sample;
  }
  for (std::size_t shown : sizes) {
    // Rounds up: 5000 bytes take 2 blocks, the second of them 904 bytes long.
    std::size_t blocks = (shown + kDiskBlockBytes - 1) / kDiskBlockBytes;
    std::vector<std::string> newer(blocks);
    std::vector<std::string> older(blocks);
    std::vector<std::size_t> dirty;
    for (std::size_t b = 0; b < blocks; ++b) {
      std::size_t from = b * kDiskBlockBytes;
      std::size_t to = std::min(shown, from + kDiskBlockBytes);
      newer[b] = Range(node.current, from, to);
      older[b] = Range(base, from, to);
      // A block that is the same in both versions would only double the subsets without adding a
      // state.
      if (newer[b] != older[b]) dirty.push_back(b);
    }
    std::vector<std::vector<bool>> subsets;
    if (dirty.size() <= kMaxFullSubsetBlocks) {
      for (std::size_t mask = 0; mask < (std::size_t{1} << dirty.size());
           ++mask) {
        std::vector<bool> keep(dirty.size());
        // Bit i decides whether dirty block i arrived: with three of them, mask 5 keeps the first
        // and the third.
        for (std::size_t i = 0; i < dirty.size(); ++i) keep[i] = mask >> i & 1;
        subsets.push_back(keep);
      }
    } else {
      // All, none, each one alone and all but each one: 9 dirty blocks give 20 subsets instead of
      // 512.
      subsets.push_back(std::vector<bool>(dirty.size(), true));
      subsets.push_back(std::vector<bool>(dirty.size(), false));
      for (std::size_t i = 0; i < dirty.size(); ++i) {
        std::vector<bool> one(dirty.size(), false);
        one[i] = true;
        subsets.push_back(one);
        one.flip();
        subsets.push_back(one);
      }
    }
    for (const std::vector<bool>& keep : subsets) {
      std::vector<std::string> chosen = older;
      for (std::size_t i = 0; i < dirty.size(); ++i) {
        if (keep[i]) chosen[dirty[i]] = newer[dirty[i]];
      }
      std::string bytes;
      for (const std::string& block : chosen) bytes += block;
      states.insert(bytes);
    }
  }
  return std::vector<std::string>(states.begin(), states.end());
}

void PowerCutFileSystem::PowerCutImages(PowerCutModel model,
                                        std::set<DiskImage>* into) const {
  // Alternatives for the folder entries: per name (writeback) or per
  // folder (ordered), each a list of assignments name -> node (-1: none).
  using Assignment = std::map<std::string, int>;
  std::vector<std::vector<Assignment>> groups;
  std::map<std::string, std::vector<const EntryChange*>> byKey;
  for (const EntryChange& change : pendingEntries_) {
    std::string key = model == PowerCutModel::kWriteback
                          ? change.name
                          : FolderOfName(change.name);
    byKey[key].push_back(&change);
  }
  for (const auto& key : byKey) {
    std::vector<Assignment> alternatives;
    Assignment assignment;
    // The first alternative is that none of the group's changes arrived, so each name in it gets
    // its durable node, or -1 if it has none.
    for (const EntryChange* change : key.second) {
      auto durable = durableEntries_.find(change->name);
      assignment[change->name] =
          durable == durableEntries_.end() ? -1 : durable->second;
    }
    alternatives.push_back(assignment);
    for (const EntryChange* change : key.second) {
      if (model == PowerCutModel::kWriteback) {
        Assignment single;
        single[change->name] = change->node;
        alternatives.push_back(single);
      } else {
        // The assignment carries over from one change to the next, so each alternative is a longer
        // prefix: create a, then remove b gives neither, a alone, then both.
        assignment[change->name] = change->node;
        alternatives.push_back(assignment);
      }
    }
    groups.push_back(alternatives);
  }
  std::vector<std::size_t> groupSizes;
  for (const auto& group : groups) groupSizes.push_back(group.size());

  // Caches the states per node, as they do not depend on the entries picked. The pointers taken
  // into it below stay valid because inserting into a std::map does not move its elements.
  std::map<int, std::vector<std::string>> nodeStates;
  ForEachCombination(groupSizes, kMaxImages, [&](const std::vector<std::size_t>& pick) {
    Assignment entries = durableEntries_;
    for (std::size_t g = 0; g < groups.size(); ++g) {
      // No name occurs in two groups, so the order in which the groups are applied does not
      // matter.
      for (const auto& assigned : groups[g][pick[g]]) {
        if (assigned.second < 0) {
          entries.erase(assigned.first);
        } else {
          entries[assigned.first] = assigned.second;
        }
      }
    }
    std::vector<std::pair<std::string, const std::vector<std::string>*>> files;
    std::vector<std::size_t> radices;
    for (const auto& entry : entries) {
      auto found = nodeStates.find(entry.second);
      if (found == nodeStates.end()) {
        found = nodeStates.emplace(entry.second, NodeStates(entry.second, model))
                    .first;
      }
      files.emplace_back(entry.first, &found->second);
      radices.push_back(found->second.size());
    }
    ForEachCombination(radices, kMaxImages, [&](const std::vector<std::size_t>& state) {
      DiskImage image;
      for (std::size_t f = 0; f < files.size(); ++f) {
        image[files[f].first] = (*files[f].second)[state[f]];
      }
      into->insert(image);
    });
  });
}
