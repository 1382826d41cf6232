/*
 * Drives whole search requests, from the typed fields to the finished list, and checks how one
 * request replaces, stops or outlives another. Run turns the folder, name part and extension into
 * a path with a pattern, walks it and empties the progress line at the end. Hooks in `host.at` and
 * `host.always` act from inside a pump, which is how a test types or stops while a walk is still
 * on the stack. Afterwards the list must hold the newest request's results alone, with no request
 * left running.
 */
#include "SearchRequest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "WalkFixture.h"

namespace quarrow::testing {
namespace {

using Names = std::vector<std::string>;

class SearchRequestTest : public WalkFixture {
protected:
    void Run(const std::string& namePart, const std::string& extension = "") {
        request.Run({tree.Root(), namePart, extension});
    }
    // `fs` and `host` belong to the base class, so they are built before the request that refers
    // to them and outlive it.
    SearchRequest request{fs, host};
};

struct FieldsCase {
    Names files;
    std::string namePart;
    std::string extension;
    Names found;
};

class FieldsTest : public SearchRequestTest, public ::testing::WithParamInterface<FieldsCase> {};

TEST_P(FieldsTest, FindsWhatTheFieldsDescribe) {
    const auto& c = GetParam();
    for (const auto& file : c.files) tree.File(file);
    Run(c.namePart, c.extension);
    EXPECT_EQ(host.names, c.found);
    EXPECT_EQ(host.texts.back(), "");
}

// The extension is a plain ending: "txt" also takes abctxt, while ".txt" wants the dot. "c.t" with
// "txt" finds nothing, as abc.txt has only "xt" left after "c.t". A "?" stands for one character,
// not one byte, so "б?г" spans the two-byte "в". Case and the difference between "ё" and "е" are
// ignored. A lone "." matches names without a dot too, and "*" stays a wildcard, so it finds "ab"
// beside "a*b".
INSTANTIATE_TEST_SUITE_P(
    Examples, FieldsTest,
    ::testing::Values(
        FieldsCase{{"abc.txt", "abctxt", "abc.doc"}, "ab", "txt", {"abc.txt", "abctxt"}},
        FieldsCase{{"abc.txt", "abctxt"}, "ab", ".txt", {"abc.txt"}},
        FieldsCase{{"abc.txt"}, "c.t", "txt", {}},
        FieldsCase{{"abc.txt", "aXc", "ac", "abbc"}, "a?c", "", {"abc.txt", "aXc"}},
        FieldsCase{{"a b", "ab", "c "}, " ", "", {"a b", "c "}},
        FieldsCase{{"abc.txt", "abc.tx"}, "b", "t?t", {"abc.txt"}},
        FieldsCase{
            {"ОТЧЁТ.DOC", "отчет.doc", "отчат.doc"}, "отчёт", "doc", {"ОТЧЁТ.DOC", "отчет.doc"}},
        FieldsCase{{"абвгд", "абгд"}, "б?г", "", {"абвгд"}},
        FieldsCase{{"x.txt", "y"}, ".", "", {".", "..", "x.txt", "y"}},
        FieldsCase{{"a*b", "ab"}, "*", "", {".", "..", "a*b", "ab"}}));

struct PrefixCase {
    std::string folder;
    std::string firstPath;
};

class PrefixTest : public ::testing::TestWithParam<PrefixCase> {};

// The slash is added even when the folder already ends in one, so "/tmp/" gives "/tmp//". Spaces
// around a folder's name are kept.
TEST_P(PrefixTest, FolderIsFollowedByOneSlashAlways) {
    EmptyEnumeration fs;
    RecordingHost host;
    SearchRequest request(fs, host);
    request.Run({GetParam().folder, "x", ".e"});
    ASSERT_FALSE(fs.paths.empty());
    EXPECT_EQ(fs.paths.front(), GetParam().firstPath);
}

INSTANTIATE_TEST_SUITE_P(Folders, PrefixTest,
                         ::testing::Values(PrefixCase{"/", "//*x*.e"}, PrefixCase{"", "/*x*.e"},
                                           PrefixCase{"/tmp", "/tmp/*x*.e"},
                                           PrefixCase{"/tmp/", "/tmp//*x*.e"},
                                           PrefixCase{" dir ", " dir /*x*.e"}));

TEST_F(SearchRequestTest, EmptyNamePartEmptiesListAndLineWithoutWalking) {
    tree.File("abc");
    Run("abc");
    ASSERT_EQ(host.names, Names{"abc"});
    // Forgets the first request's paths, so that what remains is down to the empty one.
    fs.paths.clear();
    Run("");
    EXPECT_EQ(host.names, Names{});
    EXPECT_EQ(host.texts.back(), "");
    EXPECT_TRUE(fs.paths.empty());
}

TEST_F(SearchRequestTest, TypingRunsOneRequestPerKeyAndKeepsTheLast) {
    for (const char* file : {"a", "ab", "abc", "b"}) tree.File(file);
    for (const char* typed : {"a", "ab", "abc"}) Run(typed);
    // "a" alone matches three files. Each request starts with an empty list, so the earlier
    // results don't pile up.
    EXPECT_EQ(host.names, Names{"abc"});
}

TEST_F(SearchRequestTest, NewerSearchInsideARunningOneLeavesOnlyItsResults) {
    for (const char* path : {"a/old1", "a/new1", "b/old2", "b/new2", "c/old3"}) tree.File(path);
    // The third pump falls in the old walk's subfolder phase of "a".
    host.at[3] = [this] { Run("new"); };
    Run("old");
    // old1 was already listed when the newer request came in, and has to go along with the rest of
    // the old walk.
    EXPECT_EQ(host.names, (Names{"new1", "new2"}));
    EXPECT_EQ(host.texts.back(), "");
    EXPECT_FALSE(request.Running());
}

TEST_F(SearchRequestTest, NewerEmptySearchInsideARunningOneLeavesTheListEmpty) {
    for (const char* path : {"m1", "sub/m2", "sub/m3", "z/m4"}) tree.File(path);
    // The third pump falls in the name phase of "sub", between m3 and the end.
    host.at[3] = [this] { Run(""); };
    Run("m");
    EXPECT_EQ(host.names, Names{});
    // Only the two requests' own emptying: the older walk wrote no subfolder after it.
    EXPECT_EQ(host.texts, (Names{"", ""}));
    EXPECT_EQ(fs.open, 0);
}

TEST_F(SearchRequestTest, StopAllEndsTheRunningWalkAndNotTheNextOne) {
    for (const char* path : {"m1", "a/m2", "b/m3"}) tree.File(path);
    host.at[1] = [this] {
        EXPECT_TRUE(request.Running());
        request.StopAll();
    };
    Run("m");
    // m1 was listed before the first pump and stays, because stopping doesn't empty the list.
    EXPECT_EQ(host.names, Names{"m1"});
    EXPECT_FALSE(request.Running());
    EXPECT_EQ(fs.open, 0);
    Run("m");
    // The stop holds for the walk it met, so the next request finds everything.
    EXPECT_EQ(host.names, (Names{"m1", "m2", "m3"}));
}

TEST_F(SearchRequestTest, ErrorFromTheListLeavesTheRequestWithTheLineAsItWas) {
    for (const char* path : {"a/m1", "b/m2", "b/m3"}) tree.File(path);
    host.failAtCount = 2;
    EXPECT_THROW(Run("m"), std::runtime_error);
    // The text for "a" is still there because the error skips the final emptying of the line.
    EXPECT_EQ(host.texts, Names{tree.Root() + "/a*m*"});
    EXPECT_FALSE(request.Running());
    EXPECT_EQ(fs.open, 0);
}

TEST_F(SearchRequestTest, OptionSwitchedOffDuringASearchStopsFurtherDescent) {
    for (const char* path : {"m0", "a/m1", "a/deep/m2", "b/m3", "b/deep/m4"}) tree.File(path);
    host.always = [this] {
        if (!host.names.empty() && host.names.back() == "m1") host.recursive = false;
    };
    Run("m");
    // "a" is in its name phase at the switch and doesn't enter "deep". The root is already going
    // through its subfolders, so "b" still gives m3.
    EXPECT_EQ(host.names, (Names{"m0", "m1", "m3"}));
}

// Every change typed while a walk runs stops that walk; the newest runs once it
// has returned, so holding a key down never stacks walks inside each other.
TEST_F(SearchRequestTest, TypingDuringAWalkKeepsTheStackFlat) {
    for (const char* path : {"m1", "m2x", "a/m1", "a/b/m2x", "c/m3", "c/m2x"}) tree.File(path);
    constexpr int kChanges = 3000;
    int typed = 0, depth = 0, deepest = 0;
    const auto type = [&](const std::string& namePart) {
        // Counts how many calls of Run are on the stack at once, and keeps the highest number.
        deepest = std::max(deepest, ++depth);
        Run(namePart);
        --depth;
    };
    host.always = [&] {
        // Even changes type "m1" and odd ones "m2x". The last is number 2999, so the final list
        // holds the three m2x files.
        if (typed < kChanges) type(typed++ % 2 == 0 ? "m1" : "m2x");
    };
    type("m");
    // Both name parts have matches, so each walk that runs brings at least one more pump until all
    // changes are typed.
    EXPECT_EQ(typed, kChanges);
    // The outer call and one made from a pump. If the inner call walked by itself, its own pumps
    // would type again and the depth would grow with each change.
    EXPECT_LE(deepest, 2);
    EXPECT_EQ(host.names, (Names{"m2x", "m2x", "m2x"}));
    EXPECT_EQ(host.texts.back(), "");
    EXPECT_FALSE(request.Running());
    EXPECT_EQ(fs.open, 0);
}

}  // namespace
}  // namespace quarrow::testing
