// The playback library's start and stop, linked beside Mediaweave: the two
// InitDll entry points stay apart.
#include "mediaweave.h"
#include "replaydock.h"

#include <gtest/gtest.h>

TEST(ReplaydockTest, StartsOnceKeepsTheGeometryAndStopsBesideMediaweave)
{
    EXPECT_FALSE(Replaydock::Initialised());
    EXPECT_EQ(Replaydock::UnInitDll(), 0) << "stopping a library that never started";

    ASSERT_EQ(Replaydock::InitDll(720, 480, 8, 8, 2, 2), 0);
    EXPECT_TRUE(Replaydock::Initialised());
    const Replaydock::TVideoGeometry g = Replaydock::VideoGeometry();
    EXPECT_EQ(g.Width, 720);
    EXPECT_EQ(g.Height, 480);
    EXPECT_EQ(g.CropLeft, 8);
    EXPECT_EQ(g.CropRight, 8);
    EXPECT_EQ(g.CropTop, 2);
    EXPECT_EQ(g.CropBottom, 2);
    EXPECT_EQ(Replaydock::InitDll(720, 576, 0, 0, 0, 0), 1) << "already started";
    EXPECT_EQ(Replaydock::VideoGeometry().Height, 480);

    // Mediaweave's own UnInitDll leaves the playback library running.
    EXPECT_EQ(UnInitDll(), 0);
    EXPECT_TRUE(Replaydock::Initialised());

    EXPECT_EQ(Replaydock::UnInitDll(), 0);
    EXPECT_FALSE(Replaydock::Initialised());
    EXPECT_EQ(Replaydock::InitDll(720, 576, 8, 8, 2, 2), 0) << "a new start after a stop (video-type change)";
    EXPECT_EQ(Replaydock::VideoGeometry().Height, 576);
    Replaydock::UnInitDll();
}
