// A render kernel with the program's plug-ins registered, for the material
// tests, and small builders of lights, chunks and textures.
#pragma once

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "engine/display.h"
#include "engine/geometry_chunk.h"
#include "engine/material_manager.h"
#include "engine/plugin.h"
#include "engine/render_kernel.h"
#include "engine/texture.h"
#include "material/plugin_registration.h"

// Gives each test a kernel of its own, so display state and draw records never carry over from one
// test to the next. The builders below return objects that are ready to use with that kernel.
class MaterialTest : public ::testing::Test {
protected:
    // The list of plug-in types is shared by the whole process. It is saved and emptied first, so
    // that a test sees just the program's types, and filled before the kernel is made.
    MaterialTest() {
        saved_ = Qub::PluginSystem::Types();
        Qub::PluginSystem::Clear();
        RegisterPlugins();
        kernel_ = std::make_unique<Qub::RenderKernel>();
    }
    // The kernel goes before the list is emptied. Members of a derived fixture, such as its
    // material, are already destroyed when this body runs, so they are released while the kernel
    // still exists.
    ~MaterialTest() override {
        kernel_.reset();
        Qub::PluginSystem::Clear();
        for (const Qub::PluginType& type : saved_) Qub::PluginSystem::Register(type);
    }

    Qub::Display& display() { return *kernel_->GetDisplay(); }
    Qub::MaterialManager& manager() { return kernel_->GetMaterialManager(); }

    // A material of the type made through its plug-in, as class M.
    template <typename M>
    Qub::AutoReference<M> Create(const char* type) {
        Qub::AutoReference<Qub::Material> material =
            Qub::Material::CreateInstance(Qub::PString(type), &kernel_->GetMaterialManager());
        auto* typed = dynamic_cast<M*>(material.Get());
        // An EXPECT, since a fatal check cannot be used in a function that returns a value. With
        // the wrong class the result is null, which callers test for.
        EXPECT_NE(typed, nullptr) << type;
        // Takes a reference of its own before the local one is dropped at the end of the function.
        return Qub::AutoReference<M>(typed);
    }
    // A triangle-list chunk of the material with three vertices and one face.
    static Qub::AutoReference<Qub::GeometryChunk> Triangle(Qub::Material& material,
                                                           Qub::StandardChunkHint* hint = nullptr) {
        // Three vertices, one face, three indices and no face normals. The indices are filled in
        // as 0, 1, 2, while the vertex data is left as the chunk was made.
        Qub::AutoReference<Qub::GeometryChunk> chunk =
            material.CreateGeometryChunk(3, 1, 3, 0, Qub::Material::kTriangleList, hint);
        for (uint16_t i = 0; i < 3; ++i) chunk->GetIndexArray()[i] = i;
        return chunk;
    }
    // Position, direction, angle and radius are filled in whatever the type, so one builder serves
    // all kinds of light.
    static Qub::DisplayLight Light(int type, Qub::Colour diffuse, Qub::Colour ambient = {}) {
        Qub::DisplayLight light;
        light.type = type;
        light.diffuse = diffuse;
        light.ambient = ambient;
        light.specular = {1, 1, 1, 1};
        light.direction = {0, 0, -1};
        light.position = {0, 0, 10};
        light.spotAngle = 60;
        light.radius = 100;
        return light;
    }
    static Qub::AutoReference<Qub::Texture> NewTexture(const char* name) { return Qub::Texture::Create(Qub::PString(name)); }

    const std::vector<Qub::DrawRecord>& Draws() { return display().Draws(); }

    // The types that were registered before the test, which the destructor puts back.
    std::vector<Qub::PluginType> saved_;
    std::unique_ptr<Qub::RenderKernel> kernel_;
    Qub::Viewport viewport_;
};
