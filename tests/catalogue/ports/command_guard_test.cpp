/*
 * RunGuarded runs a command, returning true when it finishes and false when anything escapes it.
 * Each escaped error is shown through the prompter: the exception's own message where there is
 * one, a fixed text for a non-exception throw or an empty message. An error box that itself throws
 * is swallowed too.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "catalogue/ports/CommandGuard.h"
#include "classlib/SysUtils.h"
#include "tests/catalogue/support/FakePorts.h"

namespace {

TEST(CommandGuard, AnEscapingErrorIsShownAndTheProgramGoesOn) {
  cataloguetest::FakePrompter prompter;
  int ran = 0;
  EXPECT_TRUE(RunGuarded(prompter, [&] { ++ran; }));
  EXPECT_FALSE(RunGuarded(prompter, [] { throw classlib::Exception("Table 'x' does not exist"); }));
  EXPECT_FALSE(RunGuarded(prompter, [] { throw std::runtime_error("disk full"); }));
  // A thrown int has no message and an empty what() says nothing, so both show the fixed text.
  EXPECT_FALSE(RunGuarded(prompter, [] { throw 42; }));
  EXPECT_FALSE(RunGuarded(prompter, [] { throw std::runtime_error(""); }));
  EXPECT_TRUE(RunGuarded(prompter, [&] { ++ran; }));
  EXPECT_EQ(ran, 2);
  const std::vector<std::string> expected = {"error: Table 'x' does not exist", "error: disk full",
                                             "error: An unexpected error occurred.",
                                             "error: An unexpected error occurred."};
  EXPECT_EQ(prompter.Shown, expected);
}

TEST(CommandGuard, AFailingErrorBoxDoesNotEscapeEither) {
  struct Broken : cataloguetest::FakePrompter {
    void Error(const std::string&) override { throw std::runtime_error("no display"); }
  } prompter;
  // Error throwing inside the guard still ends in false rather than an escaping exception.
  EXPECT_FALSE(RunGuarded(prompter, [] { throw std::runtime_error("x"); }));
}

}  // namespace
