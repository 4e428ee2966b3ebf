#pragma once

// Each test class of the welcome tests runs through one of these, so that
// one executable covers the welcome screen, the about window and the screenshots.
int runWelcomeViewTest(int argc, char** argv);
int runAboutWindowTest(int argc, char** argv);
int runScreenshotTest(int argc, char** argv);
