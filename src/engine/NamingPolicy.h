#pragma once

// What becomes of an output whose name is already taken.
enum class NamingPolicy {
    // The next free number: "name 2.ext", "name 3.ext" …; nothing is replaced.
    nextFreeName,
    // The video is skipped, and what holds the name is left as it is.
    skipExisting,
    // The new file takes the name in one step; the old file goes.
    overwrite,
};
