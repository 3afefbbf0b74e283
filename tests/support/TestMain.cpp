#ifdef TANDREL_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#endif

#include <gtest/gtest.h>

// Read by UndefinedBehaviorSanitizer at start-up, before main.
extern "C" const char *__ubsan_default_options()
{
    return "print_stacktrace=1";
}

// Every test program runs inside a Qt application on the offscreen platform, so painting,
// fonts, timers and networking behave as in the program, and reads the freshly built resources.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("TANDREL_RESOURCES"))
        qputenv("TANDREL_RESOURCES", TANDREL_BUILD_RESOURCES);
    ::testing::InitGoogleTest(&argc, argv);
    TestApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
