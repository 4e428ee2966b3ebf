#pragma once

// Each test class of the style tests runs through one of these, so that one
// executable covers the palette, the buttons and the other controls.
int runPaletteTest(int argc, char** argv);
int runButtonTest(int argc, char** argv);
int runControlsTest(int argc, char** argv);
int runScreenshotTest(int argc, char** argv);
