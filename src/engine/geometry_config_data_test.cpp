/*
 * Runs the description check over a table of cases, each of which changes one sound square and
 * states the exact message expected. Square supplies the valid starting point, and the loop
 * applies a case's change to a fresh copy before calling Check. The wording of the messages is
 * thus part of what is tested, and rewording one in the checker means changing it here too.
 */
#include "engine/geometry_config_data.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Qub::GeometryConfigData;

// One square of two triangles, moved by one bone.
GeometryConfigData Square() {
    GeometryConfigData data;
    GeometryConfigData::Chunk& chunk = data.chunks.emplace_back();
    // Four vertices and six indices make two faces; the counts in the expected messages below
    // follow from these numbers.
    chunk.vertexCount = 4;
    chunk.indexCount = 6;
    chunk.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    chunk.normals.assign(4, {0, 0, 1});
    chunk.indices = {0, 1, 2, 0, 2, 3};
    // A root bone with an empty parent and one group: chunk 0, with vertex 3 at weight 1. Vertex 3
    // is the last valid one, so the case that sets 4 is just past the end.
    data.bones.push_back({Qub::PString("root"), {}, {}, {}, {{0, {{3, 1, {}}}}}});
    return data;
}

TEST(GeometryConfigDataTest, EachCountAndIndexIsChecked) {
    using Change = std::function<void(GeometryConfigData&)>;
    struct Case {
        const char* what;
        Change change;
        const char* why;  // empty: the description passes
    } cases[] = {
        {"a sound square", [](GeometryConfigData&) {}, ""},
        {"colours and face normals of every vertex and face",
         [](GeometryConfigData& d) {
             d.chunks[0].colours.assign(4, 0);
             d.chunks[0].secondColours.assign(4, 0);
             d.chunks[0].faceNormals.assign(2, {0, 0, 1});
             // Eight sets are the most allowed; a later case tries nine.
             d.chunks[0].texCoords.assign(8, std::vector<Qub::Vector2>(4));
         },
         ""},
        {"no chunk",
         [](GeometryConfigData& d) {
             // The bones go too, so that no group is left naming a removed chunk and the missing
             // chunk is the only fault.
             d.chunks.clear();
             d.bones.clear();
         },
         "no chunk"},
        {"second colours of three vertices", [](GeometryConfigData& d) { d.chunks[0].secondColours.assign(3, 0); },
         "chunk 0: 3 second colours for 4 vertices"},
        {"a coordinate set short",
         [](GeometryConfigData& d) { d.chunks[0].texCoords = {std::vector<Qub::Vector2>(3)}; },
         "chunk 0: 3 texture coordinates for 4 vertices"},
        {"nine coordinate sets",
         [](GeometryConfigData& d) { d.chunks[0].texCoords.assign(9, std::vector<Qub::Vector2>(4)); },
         "chunk 0: 9 texture-coordinate sets"},
        {"a face normal short", [](GeometryConfigData& d) { d.chunks[0].faceNormals.assign(1, {}); },
         "chunk 0: 1 face normals for 2 faces"},
        {"an index past the vertices", [](GeometryConfigData& d) { d.chunks[0].indices[5] = 4; },
         "chunk 0: index 4 of 4 vertices"},
        {"a group of no chunk", [](GeometryConfigData& d) { d.bones[0].groups[0].chunk = 1; },
         "bone 0: a group of chunk 1 of 1"},
        {"an entry past the chunk's vertices",
         [](GeometryConfigData& d) { d.bones[0].groups[0].entries[0].vertex = 4; },
         "bone 0: vertex 4 of chunk 0, which has 4"},
    };
    for (const Case& c : cases) {
        GeometryConfigData data = Square();
        c.change(data);
        std::string why;
        // An empty expected message means that Check must return true; the next line then also
        // shows that why stayed empty.
        EXPECT_EQ(data.Check(why), *c.why == 0) << c.what;
        EXPECT_EQ(why, c.why) << c.what;
    }
}

}  // namespace
