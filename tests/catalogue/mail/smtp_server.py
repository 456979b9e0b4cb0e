# A real SMTP server for the mail tests, on 127.0.0.1 and a free port, that
# lives at most LIFE seconds. Each message goes into OUT as msgN.env (sender
# and recipients), msgN.hdr (decoded header lines) and msgN.body (decoded
# body). Recipients whose local part starts with "refuse" get 550.
# Usage: smtp_server.py OUT LIFE; the port is written to OUT/port when ready.
import email
import email.policy
import os
import signal
import socket
import sys
import time

from aiosmtpd.controller import Controller

out, life = sys.argv[1], int(sys.argv[2])


class Handler:
    count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.split("@")[0].startswith("refuse"):
            return "550 No such user here"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        Handler.count += 1
        base = os.path.join(out, "msg%d" % Handler.count)
        msg = email.message_from_bytes(envelope.original_content, policy=email.policy.default)
        with open(base + ".env", "w") as f:
            f.write(envelope.mail_from + "\n" + "\n".join(envelope.rcpt_tos) + "\n")
        with open(base + ".hdr", "w", encoding="utf-8") as f:
            for k, v in msg.items():
                f.write("%s: %s\n" % (k, str(v)))
        with open(base + ".body", "wb") as f:
            f.write(msg.get_payload(decode=True))
        return "250 Message accepted"


s = socket.socket()
s.bind(("127.0.0.1", 0))
port = s.getsockname()[1]
s.close()
controller = Controller(Handler(), hostname="127.0.0.1", port=port)
controller.start()
signal.signal(signal.SIGTERM, lambda *a: os._exit(0))
with open(os.path.join(out, "port.tmp"), "w") as f:
    f.write(str(port))
os.rename(os.path.join(out, "port.tmp"), os.path.join(out, "port"))
time.sleep(life)
controller.stop()
