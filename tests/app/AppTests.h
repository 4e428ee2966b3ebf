#pragma once

// Each test class of the application tests runs through one of these, so
// that one executable, with one application object and one private
// environment, covers them all.
int runAppDelegateTest(int argc, char** argv);
int runAppMenusTest(int argc, char** argv);
int runInstanceMessageTest(int argc, char** argv);
int runSingleInstanceTest(int argc, char** argv);
int runLaunchArgumentsTest(int argc, char** argv);
