// Shared fixture of the game-flow tests: planes allocated without the window images, the
// virtual clock, archive entries served from memory, and small helpers to place sprites.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "player/script/gamestate.h"

// Serves name -> bytes to the graphics module's entry source (and nothing else).
void AddEntry(const std::string &name, const std::vector<uint8_t> &bytes);
void ClearEntries(void);
// An image record of w x h pixels of one colour, without alpha.
std::vector<uint8_t> SolidImage(uint32_t w, uint32_t h, uint16_t colour);
// Loads a solid w x h image as sprite id on layer 1, shown at halved script position 0.
Sprite *AddSprite(int32_t id, uint16_t colour, uint32_t w, uint32_t h);
// A primary (1) or secondary (2) click through the input module, stamped now.
void Click(int kind);
void SetEffectsOff(int off);

class FlowFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};
