# The addon, built by node-gyp against the headers of the Node.js in use (scripts/build.js
# passes --nodedir) and against an installed quiltmark found through pkg-config
# (scripts/library-flags.js): nothing is downloaded.
{
  "targets": [
    {
      "target_name": "quiltmark",
      "sources": ["src/addon.cc", "src/errors.cc", "src/render.cc", "src/settings.cc"],
      "include_dirs": ["<!(node -p \"require('node-addon-api').include_dir\")"],
      "defines": ["NAPI_VERSION=8", "NAPI_CPP_EXCEPTIONS", "NODE_ADDON_API_DISABLE_DEPRECATED"],
      # The library's headers need C++23; node-addon-api reports failures as C++ exceptions.
      "cflags_cc!": ["-std=gnu++17", "-std=gnu++20", "-fno-exceptions", "-fno-rtti"],
      "cflags_cc": [
        "-std=c++23", "-fexceptions", "-Wall", "-Wextra", "-ffp-contract=off",
        "<!@(node scripts/library-flags.js --cflags)"
      ],
      "libraries": ["<!@(node scripts/library-flags.js --libs)"]
    }
  ]
}
