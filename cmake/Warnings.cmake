# SPDX-License-Identifier: Apache-2.0
# The warnings of this project's own code, every one an error: each of its
# targets links hwgatek_warnings. Third-party code (GoogleTest) keeps its
# own flags.
add_library(hwgatek_warnings INTERFACE)
target_compile_options(hwgatek_warnings INTERFACE -Wall -Wextra -Werror)
