# cmake -DPEM=<ca.pem> -DOUT=<file.cpp> -P embed_update_ca.cmake
# Writes the definition of orbelUpdateCaPem() holding the certificate text.
file(READ "${PEM}" pem)
if(NOT pem MATCHES "-----BEGIN CERTIFICATE-----")
  message(FATAL_ERROR "${PEM} holds no PEM certificate")
endif()
if(pem MATCHES "PRIVATE KEY")
  message(FATAL_ERROR "${PEM} holds a private key; only the CA certificate belongs in the client")
endif()
file(WRITE "${OUT}.tmp" "// Generated from ${PEM}; do not edit.\n"
  "extern \"C\" const char* orbelUpdateCaPem();\n"
  "extern \"C\" const char* orbelUpdateCaPem()\n{\n    return R\"PEM(${pem})PEM\";\n}\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
