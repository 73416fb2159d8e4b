/*
 * These tests build small chunks in memory and check how they share, resize, append and upload
 * their data. Make fills each chunk with positions and indices that follow from the element
 * number, so a test can tell which record ended up where. The upload tests go through a Display
 * tied to a CreationFaults object, which makes a chosen creation fail on demand. They then look at
 * the installed buffers and at the dirty flags, which tell whether the data still waits for an
 * upload.
 */
#include "engine/geometry_chunk.h"

#include <gtest/gtest.h>

#include "engine/display.h"
#include "engine/geometry_chunk_template.h"

namespace Qub {
namespace {

class GeometryChunkTest : public ::testing::Test {
protected:
    template <typename Chunk>
    static AutoReference<Chunk> Make(uint32_t vertices, uint32_t indices, uint32_t flags = 0) {
        // The face count follows from the indices, three to a triangle, and there are no face
        // normals.
        auto chunk = AutoReference<Chunk>::Adopt(new Chunk(vertices, indices / 3, indices, 0,
                                                           flags | GeometryChunk::kPrimitiveTriangleList));
        for (uint32_t i = 0; i < vertices; ++i) chunk->GetVector3Array(kItemPosition)[i] = {float(i), 0, 0};
        // The remainder keeps indices in range when there are fewer vertices than indices: 2
        // vertices and 3 indices give 0, 1, 0.
        for (uint32_t i = 0; i < indices; ++i) chunk->GetIndexArray()[i] = static_cast<uint16_t>(i % vertices);
        return chunk;
    }
    using PNT = GeometryChunkTemplate<PackedVertexPNT>;
    using PCTN = GeometryChunkNmlTemplate<PackedVertexPCT>;

    // Must stay above display_, which is constructed from it; members are initialised in the order
    // of declaration.
    CreationFaults faults_;
    Display display_{faults_};
};

TEST_F(GeometryChunkTest, ResizeKeepsTheFirstRecordsAndSetsCountAndCapacity) {
    // One size below the 4 vertices made and one above. The record check stops at the smaller of
    // the two sizes, as records past the old four have no set position.
    for (uint32_t n : {2u, 6u}) {
        auto chunk = Make<PNT>(4, 6);
        chunk->ResizeVertexArray(display_, n);
        EXPECT_EQ(chunk->GetVertexCount(), n);
        EXPECT_EQ(chunk->GetVertexCapacity(), n);
        for (uint32_t i = 0; i < std::min(n, 4u); ++i) EXPECT_EQ(chunk->GetVector3Array(kItemPosition)[i].x, float(i));
    }
}

TEST_F(GeometryChunkTest, AnInstanceSharesVerticesUntilItDuplicatesThem) {
    auto source = Make<PNT>(3, 3);
    AutoReference<GeometryChunk> copy = source->CreateInstance();
    EXPECT_EQ(source->VertexBlock().ShareCount(), 2);
    EXPECT_EQ(copy->GetVertexArray(0), source->GetVertexArray(0));

    // From here the copy has its own block, so the write to its vertex 1 must not show in the
    // source, while its untouched vertex 2 keeps the copied value.
    copy->DuplicateVertexArray(display_);
    copy->GetVector3Array(kItemPosition)[1] = {42, 0, 0};
    EXPECT_EQ(source->VertexBlock().ShareCount(), 1);
    EXPECT_EQ(source->GetVector3Array(kItemPosition)[1].x, 1);
    EXPECT_EQ(copy->GetVector3Array(kItemPosition)[2].x, 2);
}

TEST_F(GeometryChunkTest, ItemViewsUseTheFormatTableAndTheNormalBlock) {
    auto pct = Make<PCTN>(3, 3);
    // Normals of this chunk lie in a separate block, 12 bytes apart, while its positions step by
    // the whole 24-byte record. In the PNT chunk below, the normal is part of the record and
    // shares its 32-byte stride.
    EXPECT_EQ(pct->GetVector3Array(kItemNormal).stride, 12u);
    EXPECT_EQ(pct->GetVector3Array(kItemPosition).stride, 24u);
    EXPECT_EQ(pct->GetVertexTypeID(), 19);
    auto pnt = Make<PNT>(3, 3);
    EXPECT_EQ(pnt->GetVector3Array(kItemNormal).stride, 32u);
    StridedArray<uint32_t> colours = pnt->GetUDwordArray(kItemColour);
    EXPECT_FALSE(colours);
    EXPECT_EQ(colours.stride, 0u);
}

TEST_F(GeometryChunkTest, FlagsKeepStaticBuffersAway) {
    struct Case {
        uint32_t flags;
        bool vertexBuffer, indexBuffer;
    } cases[] = {
        {0, true, true},
        {GeometryChunk::kNoStaticIndexBuffer, true, false},
        {GeometryChunk::kNoStaticVertexBuffer, false, true},
    };
    // Each flag holds back its own buffer only, and InitializeBuffers still succeeds.
    for (const Case& c : cases) {
        auto chunk = Make<PNT>(3, 3, c.flags);
        ASSERT_TRUE(chunk->InitializeBuffers(display_, true));
        EXPECT_EQ(chunk->GetStaticVertexBuffer() != nullptr, c.vertexBuffer) << c.flags;
        EXPECT_EQ(chunk->GetStaticIndexBuffer() != nullptr, c.indexBuffer) << c.flags;
    }
}

TEST_F(GeometryChunkTest, UploadedBuffersHoldTheDataAndAreClean) {
    auto chunk = Make<PNT>(3, 3);
    ASSERT_TRUE(chunk->InitializeBuffers(display_, true));
    EXPECT_FALSE(chunk->GetVertexDataDirty());
    EXPECT_FALSE(chunk->GetIndexDataDirty());
    EXPECT_EQ(chunk->GetStaticVertexBuffer()->stride, 32u);
    const auto& indices = chunk->GetStaticIndexBuffer()->data;
    EXPECT_EQ(std::vector<uint16_t>(indices.begin(), indices.end()), (std::vector<uint16_t>{0, 1, 2}));
}

TEST_F(GeometryChunkTest, AFailedVertexUploadInstallsNothing) {
    auto chunk = Make<PNT>(3, 3);
    faults_.FailNext(Creation::kVertexUpload);
    EXPECT_FALSE(chunk->InitializeBuffers(display_, true));
    EXPECT_EQ(chunk->GetStaticVertexBuffer(), nullptr);
    // The data still counts as not uploaded after the failure.
    EXPECT_TRUE(chunk->GetVertexDataDirty());
}

TEST_F(GeometryChunkTest, AFailedIndexReloadKeepsTheInstalledBuffer) {
    auto chunk = Make<PNT>(3, 3);
    ASSERT_TRUE(chunk->InitializeBuffers(display_, true));
    IndexBuffer* installed = chunk->GetStaticIndexBuffer();
    // Marks the indices as changed, so that the load has an index upload to attempt and the fault
    // has something to hit.
    chunk->SetIndexDataDirty(true);
    faults_.FailNext(Creation::kIndexUpload);
    EXPECT_FALSE(chunk->LoadBuffers(display_));
    EXPECT_EQ(chunk->GetStaticIndexBuffer(), installed);
    EXPECT_TRUE(chunk->GetIndexDataDirty());
}

TEST_F(GeometryChunkTest, DuplicatingVerticesMakesANewDirtyVertexBuffer) {
    auto chunk = Make<PNT>(3, 3);
    ASSERT_TRUE(chunk->InitializeBuffers(display_, true));
    // Holding the old buffer keeps its address in use; otherwise the new one could be created at
    // the same address and the comparison would prove nothing.
    AutoReference<VertexBuffer> old(chunk->GetStaticVertexBuffer());
    chunk->DuplicateVertexArray(display_);
    ASSERT_NE(chunk->GetStaticVertexBuffer(), nullptr);
    EXPECT_NE(chunk->GetStaticVertexBuffer(), old.Get());
    EXPECT_TRUE(chunk->GetVertexDataDirty());
}

TEST_F(GeometryChunkTest, AppendingMovesIndicesPastTheVerticesAndCarriesNormals) {
    auto a = Make<PCTN>(3, 3);
    // Its indices are 0, 1, 0, so behind the three of a they become 3, 4, 3.
    auto b = Make<PCTN>(2, 3);
    b->GetVector3Array(kItemNormal)[1] = {0, 0, 1};
    ASSERT_TRUE(a->AppendChunk(display_, *b));
    EXPECT_EQ(a->GetVertexCount(), 5u);
    EXPECT_EQ(a->GetIndexCount(), 6u);
    EXPECT_EQ(a->GetIndexArray()[4], 4);  // b's index 1 + 3
    EXPECT_EQ(a->GetVector3Array(kItemNormal)[4], (Vector3{0, 0, 1}));
    EXPECT_EQ(a->GetVector3Array(kItemPosition)[4].x, 1);
    // The other chunk has a different vertex format, so its records can't be appended.
    EXPECT_FALSE(a->AppendChunk(display_, *Make<PNT>(3, 3)));
}

TEST_F(GeometryChunkTest, PropertiesAreAddedOnce) {
    auto chunk = Make<PNT>(3, 3);
    PString age("RustAge");
    float value = -1;
    EXPECT_FALSE(chunk->GetChunkProperty(age, value));
    EXPECT_TRUE(chunk->AddChunkProperty(age));
    EXPECT_TRUE(chunk->SetChunkProperty(age, 0.25f));
    // The second add is refused and leaves the stored 0.25 alone, as the read below shows.
    EXPECT_FALSE(chunk->AddChunkProperty(age));
    ASSERT_TRUE(chunk->GetChunkProperty(age, value));
    EXPECT_EQ(value, 0.25f);
}

}  // namespace
}  // namespace Qub
