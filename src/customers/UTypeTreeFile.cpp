/*
 * Converts a tree of customer types to and from a binary form and keeps it in a file. The form is
 * a count of top-level nodes followed by node records in pre-order; the child count in each record
 * is all that tells where a subtree ends. Writer and reader both walk the tree with an explicit
 * stack and share one depth limit. The reader moves a single position through the bytes and checks
 * what remains before it consumes anything. Its errors carry that position, and LoadTypeTreeFile
 * adds the file name.
 */
#include "customers/UTypeTreeFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QString>

#include <utility>

#include "common/Gbk.h"
#include "common/UGlobals.h"

namespace {

// Bytes of the fixed part of a node record after its length field, without the
// caption bytes: images, flags, data, the three counts and the caption length byte.
constexpr uint32_t kFixedPart = 39;
// Offset of the caption length byte inside the fixed part.
constexpr size_t kCaptionOffset = 38;
// The smallest node record: length field plus a fixed part with no caption.
constexpr size_t kMinNodeRecord = 4 + kFixedPart;

// Shifting an unsigned copy gives the same byte order on every host: 18 becomes 12 00 00 00 in
// hex, and -1 becomes four FF bytes.
void PutInt(std::string& out, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  out.push_back(static_cast<char>(u & 0xFF));
  out.push_back(static_cast<char>((u >> 8) & 0xFF));
  out.push_back(static_cast<char>((u >> 16) & 0xFF));
  out.push_back(static_cast<char>((u >> 24) & 0xFF));
}

// The length field covers the fixed part and the caption, but not the two texts after them, which
// have their own lengths. The node from TypeTreeRoot has an 8-byte caption, so its length is 47
// and the whole record takes 4 + 47 + 1 = 52 bytes.
void PutRecord(std::string& out, const TTypeTreeNode& n, size_t children) {
  // The caption length is stored in one byte, hence the limit of 255.
  const std::string caption = gbk::Cut(n.Caption, 255);
  PutInt(out, static_cast<int32_t>(kFixedPart + caption.size()));
  PutInt(out, n.ImageIndex);
  PutInt(out, n.SelectedIndex);
  PutInt(out, n.StateIndex);
  PutInt(out, n.OverlayIndex);
  out.push_back(static_cast<char>(n.CheckBox));
  out.push_back(static_cast<char>(n.CheckState));
  out.push_back(static_cast<char>(n.Expanded ? 1 : 0));
  // Fills offsets 19 to 21, which the reader skips; Data has to start at offset 22.
  out.append(3, '\0');
  PutInt(out, n.Data);
  PutInt(out, static_cast<int32_t>(n.IDText.size()));
  PutInt(out, static_cast<int32_t>(n.LevelText.size()));
  PutInt(out, static_cast<int32_t>(children));
  out.push_back(static_cast<char>(caption.size()));
  out += caption;
  out += n.IDText;
  out += n.LevelText;
}

// A node and its subtree in pre-order, without recursion.
void PutNode(std::string& out, const TTypeTreeNode& top) {
  std::vector<std::pair<const TTypeTreeNode*, int>> pending{{&top, 1}};
  while (!pending.empty()) {
    const auto [n, depth] = pending.back();
    pending.pop_back();
    const bool open = depth < kTypeTreeMaxDepth;
    // The count must match the records that really follow. A node at depth 256 is written with 0
    // children, otherwise the reader would take the next sibling for its child.
    PutRecord(out, *n, open ? n->Children.size() : 0);
    if (!open) continue;
    // Pushed in reverse because the stack hands out the last entry first: children A, B are
    // written as A, A's subtree, B.
    for (auto c = n->Children.rbegin(); c != n->Children.rend(); ++c) pending.emplace_back(&*c, depth + 1);
  }
}

// Why a file could not be opened or read, in the user's words (the system's own error
// texts are English).
QString FileProblem(const QFile& f) {
  // Existence is tested first, since a missing file would also count as not readable.
  const QFileInfo info(f.fileName());
  if (!info.exists()) return QString::fromUtf8("文件不存在");
  if (info.isDir()) return QString::fromUtf8("该名称是一个文件夹");
  if (!info.isReadable()) return QString::fromUtf8("没有读取权限");
  return QString::fromUtf8("读取错误");
}

// Holds only a view, so the bytes must outlive the reader. pos_ never passes the end of b_, and
// the subtractions in Need and CheckCount rely on that.
class Reader {
 public:
  explicit Reader(std::string_view b) : b_(b) {}

  std::vector<TTypeTreeNode> Read() {
    const int32_t count = Int("顶层节点数");
    std::vector<TTypeTreeNode> nodes;
    CheckCount(count, "顶层节点数");
    // Reserving comes after CheckCount, so a damaged count cannot ask for a huge allocation.
    nodes.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
      nodes.emplace_back();
      Subtree(nodes.back());
    }
    return nodes;
  }

 private:
  [[noreturn]] void Fail(const std::string& what) const {
    throw TypeTreeFileError(
        QString::fromUtf8("客户类型文件格式错误（第 %1 字节）：%2").arg(pos_).arg(QString::fromUtf8(what.c_str())).toStdString());
  }
  // Compares with the bytes left instead of computing pos_ + n, which could overflow.
  void Need(size_t n, const char* what) const {
    if (b_.size() - pos_ < n) Fail(std::string("文件在") + what + "处不完整");
  }
  int32_t Int(const char* what) {
    Need(4, what);
    const auto* p = reinterpret_cast<const unsigned char*>(b_.data() + pos_);
    pos_ += 4;
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
  }
  // Does no bounds check of its own; Record first makes sure that the fixed part is complete.
  static int32_t IntAt(std::string_view s, size_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data() + at);
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
  }
  // A node count is possible only when every node can still have its smallest record.
  void CheckCount(int32_t count, const char* what) const {
    if (count < 0) Fail(std::string(what) + "为负数");
    // A record takes at least 43 bytes, so 100 remaining bytes allow 2 nodes (86) but not 3 (129).
    // Negative counts are refused before the cast, which would turn them into huge values.
    if (static_cast<uint64_t>(count) * kMinNodeRecord > b_.size() - pos_) Fail(std::string(what) + "超出文件末尾");
  }
  std::string Text(int32_t len, const char* what) {
    if (len < 0) Fail(std::string(what) + "的长度为负数");
    Need(static_cast<size_t>(len), what);
    std::string s(b_.substr(pos_, static_cast<size_t>(len)));
    pos_ += static_cast<size_t>(len);
    return s;
  }

  // Reads one node record into n; returns its number of children.
  int32_t Record(TTypeTreeNode& n) {
    const int32_t len = Int("节点长度");
    // The signed comparison refuses negative lengths as well, before the cast below.
    if (len < static_cast<int32_t>(kFixedPart)) Fail("节点长度过小");
    Need(static_cast<size_t>(len), "节点记录");
    const std::string_view fixed = b_.substr(pos_, static_cast<size_t>(len));
    n.ImageIndex = IntAt(fixed, 0);
    n.SelectedIndex = IntAt(fixed, 4);
    n.StateIndex = IntAt(fixed, 8);
    n.OverlayIndex = IntAt(fixed, 12);
    n.CheckBox = static_cast<uint8_t>(fixed[16]);
    n.CheckState = static_cast<uint8_t>(fixed[17]);
    n.Expanded = fixed[18] != 0;
    n.Data = IntAt(fixed, 22);
    const int32_t idLen = IntAt(fixed, 26);
    const int32_t levelLen = IntAt(fixed, 30);
    const int32_t childCount = IntAt(fixed, 34);
    // Read as unsigned, or captions of 128 bytes and more would get a negative length.
    const auto capLen = static_cast<unsigned char>(fixed[kCaptionOffset]);
    if (kFixedPart + capLen > static_cast<uint32_t>(len)) Fail("节点名称超出节点记录");
    n.Caption = std::string(fixed.substr(kCaptionOffset + 1, capLen));
    pos_ += static_cast<size_t>(len);  // bytes beyond the caption are skipped
    n.IDText = Text(idLen, "编号文本");
    n.LevelText = Text(levelLen, "级别文本");
    // Checked only after both texts are consumed, because the children's records start here.
    CheckCount(childCount, "子节点数");
    return childCount;
  }

  // A top-level node and its subtree, in pre-order without recursion: each open node
  // with the number of its children still to read. Children vectors are reserved
  // whole, so the pointers on the stack stay valid.
  void Subtree(TTypeTreeNode& top) {
    struct Open {
      TTypeTreeNode* node;
      int32_t left;
    };
    std::vector<Open> open;
    open.push_back({&top, Record(top)});
    top.Children.reserve(static_cast<size_t>(open.back().left));
    while (!open.empty()) {
      if (open.back().left == 0) {
        open.pop_back();
        continue;
      }
      // Counted down before the push below, after which back() is the child's entry.
      --open.back().left;
      // The stack size is the depth of the parent, so the new child lies one deeper. With 256
      // nodes open, another level is refused.
      if (static_cast<int>(open.size()) + 1 > kTypeTreeMaxDepth) Fail("节点嵌套层数过多");
      TTypeTreeNode& c = open.back().node->Children.emplace_back();
      const int32_t n = Record(c);
      c.Children.reserve(static_cast<size_t>(n));
      open.push_back({&c, n});
    }
  }

  std::string_view b_;
  size_t pos_ = 0;
};

}  // namespace

TTypeTreeNode TypeTreeRoot() {
  TTypeTreeNode root;
  root.Caption = gbk::FromUtf8("客户类型");
  root.IDText = "0";
  root.ImageIndex = 18;
  root.SelectedIndex = 19;
  return root;
}

// An empty list gives four zero bytes, which decode to an empty list again.
std::string EncodeTypeTree(const std::vector<TTypeTreeNode>& topLevel) {
  std::string out;
  PutInt(out, static_cast<int32_t>(topLevel.size()));
  for (const auto& n : topLevel) PutNode(out, n);
  return out;
}

std::vector<TTypeTreeNode> DecodeTypeTree(std::string_view bytes) { return Reader(bytes).Read(); }

bool SaveTypeTreeFile(const std::string& path, const std::vector<TTypeTreeNode>& topLevel) {
  const std::string bytes = EncodeTypeTree(topLevel);
  QSaveFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::WriteOnly)) return false;
  // A short write is dropped with cancelWriting. The target is replaced only by a successful
  // commit, so on failure the previous file remains.
  if (f.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())) {
    f.cancelWriting();
    return false;
  }
  return f.commit();
}

std::vector<TTypeTreeNode> LoadTypeTreeFile(const std::string& path) {
  QFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::ReadOnly)) {
    throw TypeTreeFileError(
        QString::fromUtf8("无法打开客户类型文件“%1”：%2").arg(f.fileName(), FileProblem(f)).toStdString());
  }
  const QByteArray data = f.readAll();
  // readAll reports no failure itself and may return partial data, so the error state is checked
  // before decoding. An empty file passes here and fails in the decoder, which needs 4 bytes for
  // the first count.
  if (f.error() != QFileDevice::NoError) {
    throw TypeTreeFileError(
        QString::fromUtf8("读取客户类型文件“%1”失败：%2").arg(f.fileName(), FileProblem(f)).toStdString());
  }
  try {
    return DecodeTypeTree(std::string_view(data.constData(), static_cast<size_t>(data.size())));
  } catch (const TypeTreeFileError& e) {
    throw TypeTreeFileError(QString::fromUtf8("客户类型文件“%1”无法读取。%2")
                                .arg(f.fileName(), QString::fromUtf8(e.what()))
                                .toStdString());
  }
}

// Plain concatenation, so DataPath must already end with a separator.
std::string TypeTreeFilePath() { return DataPath + "typevw.tvw"; }
