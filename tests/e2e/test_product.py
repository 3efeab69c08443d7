"""The product binary carries no test hooks: the same environment that steers
the testing binary must leave it on its own address, trust store and tool."""

import os
import unittest

from harness import (MSG_KEYCHAIN, PRODUCT_BIN, PRODUCT_HOST, PRODUCT_URL, E2ETestCase,
                     json_reply)


class ProductIgnoresHooks(E2ETestCase):
    binary = PRODUCT_BIN

    def test_endpoint_and_trusted_roots(self):
        self.write_credentials()
        srv = self.server(json_reply({"five_hour": {"utilization": 1}}))
        prx = self.proxy(srv.port)
        r = self.run_bin(env=self.env(endpoint=srv.url, HTTPS_PROXY=prx.url))
        # The proxy leads to the local server, whose root is not in the
        # system store: the handshake fails and no request is made.
        self.assertStale(r, prefix='Get "%s": ' % PRODUCT_URL)
        self.assertEqual(prx.recorded(), ["CONNECT %s:443 HTTP/1.1" % PRODUCT_HOST])
        self.assertEqual(srv.recorded(), [])

    def test_keychain_tool(self):
        marker = os.path.join(self.tmp, "keychain-hook-ran")
        tool = self.keychain.marking(marker, self.credentials_doc())
        r = self.run_bin(env=self.env(keychain=tool))
        self.assertStale(r, error=MSG_KEYCHAIN)
        self.assertFalse(os.path.exists(marker))


if __name__ == "__main__":
    unittest.main()
