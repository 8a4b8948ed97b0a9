// Fixture for tests that run the service step: standard input at end of file
// (/dev/null, so the second line's host read finds nothing) and no display
// surface. Both are restored after the test.
#pragma once
#include <gtest/gtest.h>

#include <SDL.h>

class HeadlessTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

private:
    int saved_stdin = -1;
    SDL_Surface* saved_screen = nullptr;
};
