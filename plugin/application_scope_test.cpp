/*
 * Tests the three cases ApplicationScope meets: no Qt application, a host QApplication and a host
 * QCoreApplication. The first test asserts that no application exists when it starts; each later
 * test makes its host object on the stack, so that object is gone again when the test ends.
 */
#include "plugin/application_scope.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QCoreApplication>

namespace {

TEST(ApplicationScope, CreatesAnApplicationForTheCallWhenTheHostHasNone) {
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    {
        polyview::ApplicationScope scope;
        EXPECT_NE(qobject_cast<QApplication*>(QCoreApplication::instance()), nullptr);
        EXPECT_TRUE(scope.canShowWidgets());
    }
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

TEST(ApplicationScope, UsesTheHostsApplication) {
    int argc = 1;
    char name[] = "host";
    char* argv[] = {name, nullptr};
    QApplication host(argc, argv);
    {
        polyview::ApplicationScope scope;
        EXPECT_EQ(QCoreApplication::instance(), &host);
        EXPECT_TRUE(scope.canShowWidgets());
    }
    EXPECT_EQ(QCoreApplication::instance(), &host);
}

TEST(ApplicationScope, CannotShowWidgetsInACoreOnlyHost) {
    int argc = 1;
    char name[] = "daemon";
    char* argv[] = {name, nullptr};
    QCoreApplication host(argc, argv);
    polyview::ApplicationScope scope;
    EXPECT_EQ(QCoreApplication::instance(), &host);
    // The instance exists but is not a QApplication, so the cast inside canShowWidgets yields
    // null.
    EXPECT_FALSE(scope.canShowWidgets());
}

}  // namespace
