# Command router: the argument reading of all sixteen commands.
parlune_fuzz_target(router_args_fuzz SOURCES fuzz/router_args_fuzz.cpp src/framework/command_args.cpp src/base/page_json.cpp)
