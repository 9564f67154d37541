// The byte layout of the customer-type tree file, and a reader that refuses
// broken files without crashing.
#include <gtest/gtest.h>

#include <QDir>
#include <algorithm>
#include <cctype>
#include <functional>
#include <QFile>
#include <QTemporaryDir>

#include "common/Gbk.h"
#include "customers/UTypeTreeFile.h"

namespace {

// Four bytes, lowest first. The cast to unsigned keeps the shift well defined for negative values:
// -1 becomes four FF bytes.
std::string Le(int32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
  return s;
}

// One node record built by hand from the documented layout.
std::string NodeBytes(const std::string& caption, int img, int sel, bool expanded, const std::string& id,
                      const std::string& level, int children) {
  // The length covers what follows it up to the end of the caption: 39 fixed bytes, the caption's
  // length byte included, plus the caption. It leaves out its own 4 bytes as well as the ID and
  // level texts, which have lengths of their own.
  std::string s = Le(39 + static_cast<int32_t>(caption.size()));
  s += Le(img) + Le(sel) + Le(-1) + Le(-1);
  s += '\0';
  s += '\0';
  s += static_cast<char>(expanded ? 1 : 0);
  s += std::string(3, '\0');
  s += Le(0);
  s += Le(static_cast<int32_t>(id.size())) + Le(static_cast<int32_t>(level.size())) + Le(children);
  // One byte holds the caption's length, which is why a caption ends at 255 bytes.
  s += static_cast<char>(caption.size());
  s += caption + id + level;
  return s;
}

// Leaves the image numbers at the struct's defaults, which RootVipChildBytes expects in the file
// as 16 and 17.
TTypeTreeNode Type(const char* utf8Caption, const char* id, const char* level) {
  TTypeTreeNode n;
  n.Caption = gbk::FromUtf8(utf8Caption);
  n.IDText = id;
  n.LevelText = level;
  return n;
}

}  // namespace

TEST(TypeTreeFile, RootAloneIs56Bytes) {
  const std::string bytes = EncodeTypeTree({TypeTreeRoot()});
  // 4 bytes of count, 4 of node length, 39 fixed, 8 for the four double-byte characters of the
  // caption and 1 for the ID "0". The level text is empty.
  ASSERT_EQ(bytes.size(), 56u);
  EXPECT_EQ(bytes, Le(1) + NodeBytes(gbk::FromUtf8("客户类型"), 18, 19, false, "0", "", 0));
  const auto back = DecodeTypeTree(bytes);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0], TypeTreeRoot());
}

TEST(TypeTreeFile, RootVipChildBytes) {
  TTypeTreeNode root = TypeTreeRoot();
  root.Expanded = true;
  TTypeTreeNode vip = Type("VIP", "3", "0.");
  // Has to come before vip is added to the root, since push_back stores a copy. The level text
  // lists the IDs above the node: "0.3." is root 0, then type 3.
  vip.Children.push_back(Type("金卡", "7", "0.3."));
  root.Children.push_back(vip);

  // Records follow one another depth first, a parent directly before its children, and the child
  // count is what tells the reader how deep it is.
  const std::string expected = Le(1) + NodeBytes(gbk::FromUtf8("客户类型"), 18, 19, true, "0", "", 1) +
                               NodeBytes("VIP", 16, 17, false, "3", "0.", 1) +
                               NodeBytes(gbk::FromUtf8("金卡"), 16, 17, false, "7", "0.3.", 0);
  const std::string bytes = EncodeTypeTree({root});
  EXPECT_EQ(bytes, expected);
  const auto back = DecodeTypeTree(bytes);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0], root);
}

TEST(TypeTreeFile, CaptionCutTo255BytesWithoutSplittingACharacter) {
  TTypeTreeNode root = TypeTreeRoot();
  root.Caption = std::string(254, 'a') + gbk::FromUtf8("中");  // 256 bytes
  const auto back = DecodeTypeTree(EncodeTypeTree({root}));
  // The double-byte character would occupy bytes 255 and 256. Cutting at 255 would keep half of
  // it, so it is dropped whole and 254 bytes remain.
  EXPECT_EQ(back[0].Caption, std::string(254, 'a'));
}

TEST(TypeTreeFile, ReaderSkipsExtraBytesOfTheFixedPart) {
  // A writer with a longer fixed part: L covers two bytes after the caption.
  std::string node = NodeBytes("VIP", 16, 17, false, "3", "0.", 0);
  std::string fixed = node.substr(4, 39 + 3);
  std::string rest = node.substr(4 + 39 + 3);
  // The two extra bytes sit between caption and ID. A reader that went by the caption's length
  // instead of L would take "z" for the ID and "z3" for the level.
  const std::string bytes = Le(1) + Le(39 + 3 + 2) + fixed + "zz" + rest;
  const auto back = DecodeTypeTree(bytes);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].Caption, "VIP");
  EXPECT_EQ(back[0].IDText, "3");
  EXPECT_EQ(back[0].LevelText, "0.");
}

// The message of a refused file, shown to the user: Chinese throughout, apart from the
// file's name between its quotes.
static std::string RefusalText(const std::function<void()>& load) {
  try {
    load();
  } catch (const TypeTreeFileError& e) {
    return e.what();
  }
  // Contains Latin letters, so ChineseOnly fails on it too. Checks that use ChineseOnly alone
  // therefore also notice a file that was accepted.
  return "(nothing thrown)";
}
static bool ChineseOnly(std::string text) {
  const std::string open = "“", close = "”";
  const size_t a = text.find(open), b = text.find(close);
  if (a != std::string::npos && b != std::string::npos && b > a) text.erase(a, b + close.size() - a);
  // Works on single bytes of UTF-8. The cast is needed because isalpha is undefined for negative
  // char values, which the bytes of Chinese characters can be.
  return std::none_of(text.begin(), text.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
}

TEST(TypeTreeFile, EveryTruncationIsRefused) {
  TTypeTreeNode root = TypeTreeRoot();
  TTypeTreeNode vip = Type("VIP", "3", "0.");
  vip.Children.push_back(Type("金卡", "7", "0.3."));
  root.Children.push_back(vip);
  const std::string bytes = EncodeTypeTree({root});
  // Starts with the empty input and ends one byte short. Cuts that fall exactly between two
  // records count as well: the parent's child count then promises a record that is not there.
  for (size_t n = 0; n < bytes.size(); ++n)
    EXPECT_THROW(DecodeTypeTree(std::string_view(bytes).substr(0, n)), TypeTreeFileError) << "length " << n;
}

TEST(TypeTreeFile, MalformedFieldsAreRefused) {
  const std::string good = EncodeTypeTree({TypeTreeRoot()});
  // Overwrites four bytes in place, so the file keeps its size and differs from a good one in that
  // field alone.
  auto patch = [&](size_t at, int32_t v) {
    std::string s = good;
    s.replace(at, 4, Le(v));
    return s;
  };
  auto patchByte = [&](size_t at, unsigned char v) {
    std::string s = good;
    s[at] = static_cast<char>(v);
    return s;
  };
  // Offsets in the file: count at 0, the root's node record from 4.
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"negative top-level count", patch(0, -1)},
      {"huge top-level count", patch(0, 0x7FFFFFFF)},
      {"negative node length", patch(4, -5)},
      {"node length below the fixed part", patch(4, 38)},
      {"node length beyond the file", patch(4, 1000)},
      {"negative ID length", patch(4 + 30, -1)},
      {"ID length beyond the file", patch(4 + 30, 0x40000000)},
      {"negative level length", patch(4 + 34, -2)},
      {"negative child count", patch(4 + 38, -1)},
      {"child count beyond the file", patch(4 + 38, 1000000)},
      {"caption longer than the node record", patchByte(4 + 42, 9)},
  };
  // In the last case the root's caption has 8 bytes and its record length is 47. A caption length
  // of 9 would need 39 + 9 = 48.
  for (const auto& c : cases) {
    const std::string text = RefusalText([&] { DecodeTypeTree(c.bytes); });
    EXPECT_NE(text, "(nothing thrown)") << c.what;
    EXPECT_TRUE(ChineseOnly(text)) << c.what << ": " << text;
  }
  EXPECT_TRUE(ChineseOnly(RefusalText([&] { DecodeTypeTree(good.substr(0, 10)); })));
}

TEST(TypeTreeFile, NestingDepthIsLimited) {
  auto chain = [](int depth) {
    TTypeTreeNode root = TypeTreeRoot();
    // The pointer stays valid because each Children vector receives a single element and never
    // grows again. The root counts as depth 1, so the loop adds depth - 1 nodes.
    TTypeTreeNode* at = &root;
    for (int i = 1; i < depth; ++i) {
      at->Children.push_back(Type("t", "1", "0."));
      at = &at->Children.back();
    }
    return EncodeTypeTree({root});
  };
  const std::string deepest = chain(kTypeTreeMaxDepth);
  EXPECT_NO_THROW(DecodeTypeTree(deepest));
  // The writer goes no deeper than a reader reads: a deeper chain is cut at the limit.
  EXPECT_EQ(chain(kTypeTreeMaxDepth + 50), deepest);
  // A file one level deeper (the last record given a copy of itself as its child).
  constexpr size_t kLastRecord = 4 + 39 + 1 + 1 + 2;  // caption "t", ID "1", level "0."
  std::string deeper = deepest;
  const size_t last = deeper.size() - kLastRecord;
  ASSERT_EQ(deeper[last + 4 + 34], 0);
  // The low byte of the last record's child count, 38 bytes from the record's start. The copy
  // appended next comes from the unpatched bytes and so keeps a count of 0, which leaves depth as
  // the one thing wrong.
  deeper[last + 4 + 34] = 1;
  deeper += deepest.substr(last);
  EXPECT_THROW(DecodeTypeTree(deeper), TypeTreeFileError);
}

TEST(TypeTreeFile, SaveAndLoadFile) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("typevw.tvw").toStdString();
  TTypeTreeNode root = TypeTreeRoot();
  root.Children.push_back(Type("VIP", "3", "0."));
  ASSERT_TRUE(SaveTypeTreeFile(path, {root}));
  EXPECT_EQ(LoadTypeTreeFile(path), std::vector<TTypeTreeNode>{root});

  // A truncated file is refused, and the file on disk stays as it was.
  QFile f(QString::fromStdString(path));
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  const QByteArray all = f.readAll();
  // The last 3 bytes are the ID "3" and the level "0." of the VIP node, so the record itself is
  // whole and just its texts are missing.
  f.resize(all.size() - 3);
  f.close();
  EXPECT_THROW(LoadTypeTreeFile(path), TypeTreeFileError);
  EXPECT_EQ(QFile(QString::fromStdString(path)).size(), all.size() - 3);

  EXPECT_TRUE(ChineseOnly(RefusalText([&] { LoadTypeTreeFile(path); })));
  for (const char* name : {"missing.tvw", "folder.tvw"}) {
    SCOPED_TRACE(name);
    // A folder under the file's name exists but cannot be read as a file, and must be refused like
    // a missing one.
    if (std::string(name) == "folder.tvw") {
      ASSERT_TRUE(QDir(dir.path()).mkdir(name));
    }
    const std::string text = RefusalText([&] { LoadTypeTreeFile(dir.filePath(name).toStdString()); });
    EXPECT_NE(text, "(nothing thrown)");
    EXPECT_TRUE(ChineseOnly(text)) << text;
  }
  // Saving reports failure by its return value, where loading throws.
  EXPECT_FALSE(SaveTypeTreeFile(dir.filePath("no/such/folder/typevw.tvw").toStdString(), {root}));
}
