#!/usr/bin/env python3
"""Writes a seeded corpus of planted fake credentials and realistic decoys for bench/secret_scan.sh.

Usage: secret_corpus.py SEED DIR TRUTH

Every credential is made here from the seed: random characters of the alphabet and length its kind
uses, so none was ever real. The files look like the places such values end up in a repository
(settings modules, .env files, CI configuration, manifests, tests, notes). TRUTH receives one line
per planted value: path, first line, last line, kind (tab-separated). Every other line of the corpus
is a decoy or ordinary text: a line a scanner flags outside a planted range is a false finding.
"""
import base64
import json
import os
import random
import string
import sys
import uuid

UPPER = string.ascii_uppercase
LOWER = string.ascii_lowercase
DIGITS = string.digits
ALNUM = UPPER + LOWER + DIGITS
HEX = "0123456789abcdef"
B64 = ALNUM + "+/"
B64URL = ALNUM + "-_"
B32 = UPPER + "234567"


class Corpus:
    def __init__(self, seed, root):
        self.rng = random.Random(seed)
        self.root = root
        self.files = {}  # path -> list of lines
        self.truth = []  # (path, first, last, kind)

    def s(self, alphabet, n):
        return "".join(self.rng.choice(alphabet) for _ in range(n))

    def pick(self, items):
        return self.rng.choice(items)

    def add(self, path, lines, kind=None):
        """Appends lines to a file; with a kind, they are one planted value."""
        body = self.files.setdefault(path, [])
        first = len(body) + 1
        body.extend(lines)
        if kind:
            self.truth.append((path, first, len(body), kind))

    def text(self, path, *lines):
        self.add(path, list(lines))

    def write(self, truth_path):
        for path, lines in self.files.items():
            full = os.path.join(self.root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as f:
                f.write("\n".join(lines) + "\n")
        with open(truth_path, "w", encoding="utf-8") as f:
            for path, first, last, kind in self.truth:
                f.write(f"{path}\t{first}\t{last}\t{kind}\n")

    # --- values -----------------------------------------------------------------------------------

    def pem_body(self, nbytes):
        raw = bytes(self.rng.getrandbits(8) for _ in range(nbytes))
        enc = base64.b64encode(raw).decode()
        return [enc[i:i + 64] for i in range(0, len(enc), 64)]

    def pem(self, label, nbytes=600, headers=()):
        return [f"-----BEGIN {label}-----", *headers, *self.pem_body(nbytes), f"-----END {label}-----"]

    def jwt(self):
        def part(obj):
            return base64.urlsafe_b64encode(json.dumps(obj).encode()).decode().rstrip("=")
        head = part({"alg": "HS256", "typ": "JWT"})
        body = part({"sub": str(self.rng.randrange(10**6, 10**7)), "name": self.pick(["ana", "li", "sam"]),
                     "iat": self.rng.randrange(1_600_000_000, 1_700_000_000)})
        return f"{head}.{body}.{self.s(B64URL, 43)}"

    def password(self):
        # A password a person or a generator would set: mixed classes, 14 to 24 characters.
        return self.s(ALNUM, self.rng.randrange(10, 18)) + self.s("!#%&*+-=?@^_", 2) + self.s(DIGITS, 3)


def plant(c):
    """Planted fake credentials: each kind a few times, in the files they are usually found in."""
    n = c.rng.randrange
    kinds = []

    def kind(name, count=4):
        def register(fn):
            kinds.append((name, count, fn))
            return fn
        return register

    @kind("rsa-private-key", 4)
    def _(i):
        c.add(f"deploy/keys/id_rsa_{i}", c.pem("RSA PRIVATE KEY", 900), "rsa-private-key")

    @kind("rsa-private-key-encrypted", 3)
    def _(i):
        headers = ["Proc-Type: 4,ENCRYPTED", f"DEK-Info: AES-128-CBC,{c.s(HEX.upper(), 32)}", ""]
        c.add(f"deploy/keys/legacy_{i}.pem", c.pem("RSA PRIVATE KEY", 900, headers), "rsa-private-key-encrypted")

    @kind("ec-private-key", 3)
    def _(i):
        c.add(f"config/tls/ec_{i}.key", c.pem("EC PRIVATE KEY", 120), "ec-private-key")

    @kind("openssh-private-key", 4)
    def _(i):
        c.add(f"ops/ssh/deploy_{i}", c.pem("OPENSSH PRIVATE KEY", 400), "openssh-private-key")

    @kind("pgp-private-key", 3)
    def _(i):
        c.add(f"release/signing_{i}.asc", ["-----BEGIN PGP PRIVATE KEY BLOCK-----", "",
                                           *c.pem_body(700), "=" + c.s(B64, 4),
                                           "-----END PGP PRIVATE KEY BLOCK-----"], "pgp-private-key")

    @kind("pkcs8-private-key", 4)
    def _(i):
        c.add(f"services/auth/key_{i}.pem", c.pem("PRIVATE KEY", 600), "pkcs8-private-key")

    @kind("pkcs8-encrypted-private-key", 3)
    def _(i):
        c.add(f"services/auth/key_{i}.enc.pem", c.pem("ENCRYPTED PRIVATE KEY", 700), "pkcs8-encrypted-private-key")

    @kind("private-key-in-string", 3)
    def _(i):
        body = "\\n".join(c.pem_body(300))
        c.text(f"app/signing_{i}.py", "import jwt", "")
        c.add(f"app/signing_{i}.py",
              [f'SIGNING_KEY = "-----BEGIN RSA PRIVATE KEY-----\\n{body}\\n-----END RSA PRIVATE KEY-----\\n"'],
              "private-key-in-string")

    @kind("aws-access-key-id", 5)
    def _(i):
        path = f"settings/aws_{i}.py"
        c.text(path, "import os", "", "AWS_REGION = 'eu-west-1'")
        c.add(path, [f"AWS_ACCESS_KEY_ID = '{c.pick(['AKIA', 'ASIA'])}{c.s(B32, 16)}'"], "aws-access-key-id")
        c.add(path, [f"AWS_SECRET_ACCESS_KEY = '{c.s(B64, 40)}'"], "aws-secret-key")

    @kind("aws-secret-key", 3)
    def _(i):
        path = f".aws/credentials_{i}"
        c.text(path, "[default]")
        c.add(path, [f"aws_access_key_id = AKIA{c.s(B32, 16)}"], "aws-access-key-id")
        c.add(path, [f"aws_secret_access_key = {c.s(B64, 40)}"], "aws-secret-key")

    @kind("gcp-service-account", 3)
    def _(i):
        path = f"infra/gcp/service-account-{i}.json"
        c.text(path, "{", '  "type": "service_account",', f'  "project_id": "demo-{c.s(LOWER, 6)}",')
        body = "\\n".join(c.pem_body(600))
        # The key's id and the key itself: a finding on either line is the one planted value.
        c.add(path, [f'  "private_key_id": "{c.s(HEX, 40)}",',
                     f'  "private_key": "-----BEGIN PRIVATE KEY-----\\n{body}\\n-----END PRIVATE KEY-----\\n",'],
              "gcp-service-account")
        c.text(path, f'  "client_email": "svc@demo-{c.s(LOWER, 6)}.iam.gserviceaccount.com",', "}")

    @kind("gcp-api-key", 4)
    def _(i):
        c.add(f"web/src/maps_{i}.js", [f"const MAPS_KEY = 'AIza{c.s(ALNUM + '-_', 35)}';"], "gcp-api-key")

    @kind("azure-storage-key", 3)
    def _(i):
        key = base64.b64encode(bytes(c.rng.getrandbits(8) for _ in range(64))).decode()
        c.add(f"deploy/azure_{i}.env", [f"AZURE_STORAGE_KEY={key}"], "azure-storage-key")

    @kind("azure-connection-string", 4)
    def _(i):
        key = base64.b64encode(bytes(c.rng.getrandbits(8) for _ in range(64))).decode()
        c.text(f"src/Api/appsettings.{i}.json", "{")
        c.add(f"src/Api/appsettings.{i}.json",
              [f'  "Storage": "DefaultEndpointsProtocol=https;AccountName=acct{c.s(LOWER, 5)};'
               f'AccountKey={key};EndpointSuffix=core.windows.net"'], "azure-connection-string")
        c.text(f"src/Api/appsettings.{i}.json", "}")

    @kind("github-classic-token", 4)
    def _(i):
        c.text(f".github/scripts/release_{i}.sh", "#!/bin/sh")
        c.add(f".github/scripts/release_{i}.sh", [f"export GH_TOKEN=ghp_{c.s(ALNUM, 36)}"], "github-token")

    @kind("github-oauth-token", 2)
    def _(i):
        c.add(f"tools/oauth_{i}.py", [f"token = 'gho_{c.s(ALNUM, 36)}'"], "github-token")

    @kind("github-app-token", 2)
    def _(i):
        c.add(f"tools/app_{i}.yml", [f"installation_token: ghs_{c.s(ALNUM, 36)}"], "github-token")

    @kind("github-fine-grained-token", 4)
    def _(i):
        c.add(f"ci/github_{i}.env", [f"GITHUB_TOKEN=github_pat_{c.s(ALNUM, 22)}_{c.s(ALNUM, 59)}"], "github-fine-grained")

    @kind("gitlab-token", 4)
    def _(i):
        c.text(f".gitlab/ci_{i}.yml", "variables:")
        c.add(f".gitlab/ci_{i}.yml", [f"  GITLAB_TOKEN: glpat-{c.s(ALNUM + '-_', 20)}"], "gitlab-token")

    @kind("gitlab-runner-token", 2)
    def _(i):
        c.text(f"ops/runner_{i}.toml", "[[runners]]")
        c.add(f"ops/runner_{i}.toml", [f'  token = "glrt-{c.s(ALNUM + "-_", 20)}"'], "gitlab-runner-token")

    @kind("slack-bot-token", 4)
    def _(i):
        c.add(f"bots/slack_{i}.py",
              [f"SLACK_BOT_TOKEN = 'xoxb-{n(10**10, 10**11)}-{n(10**12, 10**13)}-{c.s(ALNUM, 24)}'"], "slack-token")

    @kind("slack-user-token", 2)
    def _(i):
        c.add(f"bots/user_{i}.js",
              [f"const t = 'xoxp-{n(10**10, 10**11)}-{n(10**10, 10**11)}-{n(10**12, 10**13)}-{c.s(HEX, 32)}';"], "slack-token")

    @kind("slack-webhook", 4)
    def _(i):
        c.add(f"alerts/notify_{i}.yaml",
              [f"webhook: https://hooks.slack.com/services/T{c.s(UPPER + DIGITS, 8)}/B{c.s(UPPER + DIGITS, 10)}/{c.s(ALNUM, 24)}"],
              "slack-webhook")

    @kind("stripe-live-secret", 4)
    def _(i):
        c.add(f"billing/config_{i}.rb", [f"Stripe.api_key = 'sk_live_{c.s(ALNUM, 24)}'"], "stripe-key")

    @kind("stripe-restricted-key", 2)
    def _(i):
        c.add(f"billing/restricted_{i}.env", [f"STRIPE_KEY=rk_live_{c.s(ALNUM, 24)}"], "stripe-key")

    @kind("twilio-api-key", 3)
    def _(i):
        c.add(f"sms/send_{i}.py", [f"TWILIO_API_KEY = 'SK{c.s(HEX, 32)}'"], "twilio-key")

    @kind("twilio-auth-token", 3)
    def _(i):
        c.text(f"sms/client_{i}.js", f"const accountSid = 'AC{c.s(HEX, 32)}';")
        c.add(f"sms/client_{i}.js", [f"const authToken = '{c.s(HEX, 32)}';"], "twilio-auth-token")

    @kind("sendgrid-key", 4)
    def _(i):
        c.add(f"mail/sendgrid_{i}.env", [f"SENDGRID_API_KEY=SG.{c.s(ALNUM + '-_', 22)}.{c.s(ALNUM + '-_', 43)}"], "sendgrid-key")

    @kind("mailgun-key", 3)
    def _(i):
        c.add(f"mail/mailgun_{i}.php", [f"$mg = Mailgun::create('key-{c.s(HEX, 32)}');"], "mailgun-key")

    @kind("npm-token", 4)
    def _(i):
        c.add(f"packages/lib{i}/.npmrc", [f"//npm.example.com/:_authToken=npm_{c.s(ALNUM, 36)}"], "npm-token")

    @kind("pypi-token", 3)
    def _(i):
        c.text(f"release/pypirc_{i}", "[pypi]", "username = __token__")
        c.add(f"release/pypirc_{i}", [f"password = pypi-AgEIcHlwaS5vcmc{c.s(B64URL, 70)}"], "pypi-token")

    @kind("openai-key", 4)
    def _(i):
        if i % 2:
            value = f"sk-proj-{c.s(B64URL, 48)}T3BlbkFJ{c.s(B64URL, 48)}"
        else:
            value = f"sk-{c.s(ALNUM, 20)}T3BlbkFJ{c.s(ALNUM, 20)}"
        c.text(f"ml/llm_{i}.py", "import openai")
        c.add(f"ml/llm_{i}.py", [f"openai.api_key = \"{value}\""], "openai-key")

    @kind("anthropic-key", 3)
    def _(i):
        c.add(f"ml/assistant_{i}.ts", [f"const key = 'sk-ant-api03-{c.s(B64URL, 93)}AA';"], "anthropic-key")

    @kind("huggingface-token", 3)
    def _(i):
        c.add(f"ml/hub_{i}.sh", [f"export HF_TOKEN=hf_{c.s(ALNUM, 34)}"], "huggingface-token")

    @kind("jwt", 4)
    def _(i):
        c.text(f"tests/fixtures/session_{i}.http", "GET /api/me HTTP/1.1")
        c.add(f"tests/fixtures/session_{i}.http", [f"Authorization: Bearer {c.jwt()}"], "jwt")

    @kind("postgres-url", 4)
    def _(i):
        c.text(f"config/database_{i}.yml", "production:")
        c.add(f"config/database_{i}.yml",
              [f"  url: postgres://app_{c.s(LOWER, 4)}:{c.password()}@db{i}.internal:5432/app"], "postgres-url")

    @kind("mysql-url", 3)
    def _(i):
        c.add(f"config/mysql_{i}.env", [f"DATABASE_URL=mysql://root:{c.password()}@10.0.0.{i + 2}:3306/shop"], "mysql-url")

    @kind("mongodb-url", 3)
    def _(i):
        c.add(f"server/db_{i}.js",
              [f"mongoose.connect('mongodb+srv://admin:{c.password()}@cluster{i}.{c.s(LOWER, 5)}.mongodb.net/prod');"], "mongodb-url")

    @kind("redis-url", 3)
    def _(i):
        c.add(f"worker/celery_{i}.py", [f"BROKER_URL = 'redis://:{c.password()}@cache{i}.internal:6379/0'"], "redis-url")

    @kind("amqp-url", 2)
    def _(i):
        c.add(f"worker/queue_{i}.env", [f"AMQP_URL=amqp://svc:{c.password()}@mq{i}.internal:5672/vhost"], "amqp-url")

    @kind("basic-auth-url", 3)
    def _(i):
        c.add(f"scripts/mirror_{i}.sh", [f"curl -fsS https://deploy:{c.password()}@artifacts.corp.example/upload"], "basic-auth-url")

    @kind("basic-auth-header", 2)
    def _(i):
        cred = base64.b64encode(f"svc:{c.password()}".encode()).decode()
        c.text(f"tests/http/upload_{i}.http", "POST /upload HTTP/1.1")
        c.add(f"tests/http/upload_{i}.http", [f"Authorization: Basic {cred}"], "basic-auth-header")

    @kind("kubernetes-secret", 4)
    def _(i):
        path = f"k8s/secret-{i}.yaml"
        c.text(path, "apiVersion: v1", "kind: Secret", "metadata:", f"  name: app-{i}", "type: Opaque", "data:")
        value = base64.b64encode(c.password().encode()).decode()
        c.add(path, [f"  password: {value}"], "kubernetes-secret")

    @kind("generic-password-python", 5)
    def _(i):
        c.text(f"app/settings_{i}.py", "DEBUG = False")
        c.add(f"app/settings_{i}.py", [f"DB_PASSWORD = '{c.password()}'"], "generic-password")

    @kind("generic-secret-env", 5)
    def _(i):
        c.text(f"services/api_{i}/.env", "PORT=8080")
        c.add(f"services/api_{i}/.env", [f"SECRET_KEY={c.s(ALNUM + '!@#%^&*(-_=+)', 50)}"], "generic-secret")

    @kind("generic-api-key-json", 4)
    def _(i):
        c.text(f"config/integrations_{i}.json", "{")
        c.add(f"config/integrations_{i}.json", [f'  "api_key": "{c.s(ALNUM, 32)}",'], "generic-api-key")
        c.text(f"config/integrations_{i}.json", '  "timeout": 30', "}")

    @kind("generic-token-yaml", 4)
    def _(i):
        c.text(f"deploy/values_{i}.yaml", "service:", "  name: api")
        c.add(f"deploy/values_{i}.yaml", [f"  auth_token: {c.s(ALNUM + '-_', 40)}"], "generic-token")

    @kind("generic-password-xml", 3)
    def _(i):
        c.add(f"conf/context_{i}.xml", [f'<Resource name="jdbc/app" username="app" password="{c.password()}"/>'], "generic-password")

    @kind("generic-secret-properties", 3)
    def _(i):
        c.text(f"src/main/resources/application_{i}.properties", "spring.datasource.username=app")
        c.add(f"src/main/resources/application_{i}.properties", [f"spring.datasource.password={c.password()}"],
              "generic-password")

    @kind("discord-webhook", 2)
    def _(i):
        c.add(f"alerts/discord_{i}.py",
              [f"HOOK = 'https://discord.com/api/webhooks/{n(10**17, 10**18)}/{c.s(B64URL, 68)}'"], "discord-webhook")

    @kind("telegram-bot-token", 2)
    def _(i):
        c.add(f"bots/telegram_{i}.env", [f"TELEGRAM_BOT_TOKEN={n(10**8, 10**10)}:AA{c.s(B64URL, 33)}"], "telegram-token")

    @kind("digitalocean-token", 2)
    def _(i):
        c.add(f"infra/do_{i}.tf", [f'provider "digitalocean" {{ token = "dop_v1_{c.s(HEX, 64)}" }}'], "digitalocean-token")

    @kind("shopify-token", 2)
    def _(i):
        c.add(f"shop/admin_{i}.rb", [f"ShopifyAPI::Context.setup(api_key: 'x', access_token: 'shpat_{c.s(HEX, 32)}')"], "shopify-token")

    @kind("databricks-token", 2)
    def _(i):
        c.text(f"analytics/job_{i}.cfg", "[DEFAULT]")
        c.add(f"analytics/job_{i}.cfg", [f"token = dapi{c.s(HEX, 32)}"], "databricks-token")

    @kind("heroku-api-key", 2)
    def _(i):
        c.add(f"deploy/heroku_{i}.sh", [f"export HEROKU_API_KEY={uuid.UUID(int=c.rng.getrandbits(128))}"], "heroku-api-key")

    @kind("bearer-token-header", 3)
    def _(i):
        c.add(f"tests/api/client_{i}.sh",
              [f"curl -H 'Authorization: Bearer {c.s(ALNUM, 40)}' https://api.corp.example/v1/items"], "bearer-token")

    for name, count, fn in kinds:
        for i in range(count):
            fn(i)
    return len(kinds)


def decoys(c):
    """Lines that look like credentials and are not: placeholders, references, hashes, identifiers,
    public material, documented example values, test vectors and generated code."""
    n = c.rng.randrange
    py = "app/decoys/settings_example.py"
    c.text(py,
           "# Copy to settings.py and fill in your own values.",
           "AWS_ACCESS_KEY_ID = 'AKIAIOSFODNN7EXAMPLE'",
           "AWS_SECRET_ACCESS_KEY = 'wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY'",
           "API_KEY = 'YOUR_API_KEY'",
           "API_KEY = 'your-api-key-here'",
           "SECRET_KEY = 'changeme'",
           "SECRET_KEY = os.environ['SECRET_KEY']",
           "DB_PASSWORD = os.getenv('DB_PASSWORD', '')",
           "PASSWORD = ''",
           "PASSWORD = None",
           "password = 'password'",
           "password = '********'",
           "token = 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx'",
           "api_key = 'XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX'",
           "api_key = '<your key>'",
           "secret = 'secret'",
           "GITHUB_TOKEN = 'ghp_xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx'",
           "STRIPE_KEY = 'sk_live_xxxxxxxxxxxxxxxxxxxxxxxx'",
           "password = get_password()",
           "password = self.password",
           "password = request.form['password']",
           "token = generate_token(user)",
           "api_key = settings.API_KEY",
           "password_field = forms.CharField(widget=forms.PasswordInput)",
           "PASSWORD_HASHERS = ['django.contrib.auth.hashers.PBKDF2PasswordHasher']",
           "AUTH_PASSWORD_VALIDATORS = []",
           "token_url = 'https://oauth2.example.com/token'",
           "secret_name = 'prod/db/password'",
           "password_reset_timeout = 3600",
           "TOKEN_TTL_SECONDS = 86400",
           "api_key_header = 'X-Api-Key'",
           "password = 'test'",
           "password = 'dummy'",
           "password = 'example'",
           "secret = 'not-a-real-secret'",
           "token = 'fake-token-for-tests'",
           )
    env = "services/decoys/.env.example"
    c.text(env,
           "DATABASE_URL=postgres://localhost/app_dev",
           "DATABASE_URL=postgres://app@localhost:5432/app",
           "DATABASE_URL=postgres://user:${DB_PASSWORD}@db:5432/app",
           "DATABASE_URL=postgresql://user:password@localhost/mydb",
           "REDIS_URL=redis://localhost:6379/0",
           "AMQP_URL=amqp://guest:guest@localhost:5672//",
           "MONGO_URL=mongodb://user:pass@localhost:27017/test",
           "SECRET_KEY=",
           "SECRET_KEY=${SECRET_KEY}",
           "API_TOKEN=$(cat /run/secrets/api_token)",
           "API_TOKEN=${{ secrets.API_TOKEN }}",
           "SENDGRID_API_KEY=SG.xxxxxxxxxxxxxxxxxxxxxx.xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
           "SLACK_WEBHOOK=https://hooks.slack.com/services/XXX/YYY/ZZZ",
           "PASSWORD=changeme",
           "PASSWORD=<password>",
           "TOKEN=%TOKEN%",
           "STRIPE_SECRET_KEY=sk_test_4eC39HqLyjWDarjtT1zdp7dc",
           "STRIPE_PUBLISHABLE_KEY=pk_test_TYooMQauvdEDq54NiTphI7jx",
           "TWILIO_ACCOUNT_SID=ACXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX",
           )
    js = "web/decoys/config.js"
    c.text(js,
           "const apiKey = process.env.API_KEY;",
           "const password = document.getElementById('password').value;",
           "const token = localStorage.getItem('token');",
           "const secret = await vault.read('kv/app');",
           "export const PASSWORD_MIN_LENGTH = 12;",
           "const tokenizer = new Tokenizer({ maxTokens: 4096 });",
           "const key = `${prefix}-${id}`;",
           "const API_KEY = '';",
           "fetch(url, { headers: { Authorization: `Bearer ${token}` } });",
           "const auth = 'Basic ' + btoa(user + ':' + pass);",
           "const url = `https://${user}:${password}@${host}/`;",
           "const jwtHeader = 'eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9';",
           )
    # Lock files and manifests full of hashes.
    lock = "web/decoys/package-lock.json"
    c.text(lock, "{", '  "lockfileVersion": 3,', '  "packages": {')
    for _ in range(25):
        name = c.s(LOWER, n(4, 10))
        digest = base64.b64encode(bytes(c.rng.getrandbits(8) for _ in range(64))).decode()
        c.text(lock, f'    "node_modules/{name}": {{', f'      "version": "{n(0, 9)}.{n(0, 20)}.{n(0, 30)}",',
               f'      "resolved": "https://npm.example.com/{name}/-/{name}-1.0.0.tgz",',
               f'      "integrity": "sha512-{digest}"', "    },")
    c.text(lock, "  }", "}")
    yarn = "web/decoys/yarn.lock"
    for _ in range(10):
        name = c.s(LOWER, n(4, 10))
        c.text(yarn, f'"{name}@^1.0.0":', "  version \"1.2.3\"",
               f'  resolved "https://npm.example.com/{name}/-/{name}-1.2.3.tgz#{c.s(HEX, 40)}"',
               f"  integrity sha1-{base64.b64encode(bytes(c.rng.getrandbits(8) for _ in range(20))).decode()}", "")
    poetry = "app/decoys/poetry.lock"
    for _ in range(10):
        c.text(poetry, "[[package]]", f'name = "{c.s(LOWER, 7)}"', 'version = "2.0.1"', "files = [",
               f'    {{file = "pkg-2.0.1.tar.gz", hash = "sha256:{c.s(HEX, 64)}"}},', "]", "")
    gosum = "tools/decoys/go.sum"
    for _ in range(10):
        c.text(gosum, f"example.org/{c.s(LOWER, 6)} v1.{n(0, 9)}.0 h1:{base64.b64encode(bytes(c.rng.getrandbits(8) for _ in range(32))).decode()}")
    # Identifiers.
    ids = "app/decoys/fixtures.py"
    for _ in range(8):
        c.text(ids, f"REQUEST_ID = '{uuid.UUID(int=c.rng.getrandbits(128))}'")
    for _ in range(6):
        c.text(ids, f"COMMIT = '{c.s(HEX, 40)}'")
    for _ in range(4):
        c.text(ids, f"CHECKSUM_SHA256 = '{c.s(HEX, 64)}'")
    for _ in range(3):
        c.text(ids, f"token_id = '{uuid.UUID(int=c.rng.getrandbits(128))}'")
    c.text(ids, "MD5_EMPTY = 'd41d8cd98f00b204e9800998ecf8427e'",
           "SHA1_EMPTY = 'da39a3ee5e6b4b0d3255bfef95601890afd80709'",
           "SHA256_EMPTY = 'e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855'")
    # Public keys and certificates.
    c.add("deploy/decoys/authorized_keys", [f"ssh-rsa AAAAB3NzaC1yc2EAAAADAQABAAABAQ{c.s(B64, 300)} deploy@ci"])
    c.add("deploy/decoys/authorized_keys", [f"ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAI{c.s(B64, 43)} ana@laptop"])
    c.add("deploy/decoys/public.pem", c.pem("PUBLIC KEY", 290))
    c.add("deploy/decoys/ca.crt", c.pem("CERTIFICATE", 900))
    c.add("deploy/decoys/ca.crt", c.pem("CERTIFICATE", 700))
    c.add("deploy/decoys/request.csr", c.pem("CERTIFICATE REQUEST", 600))
    c.add("release/decoys/KEYS.asc", ["-----BEGIN PGP PUBLIC KEY BLOCK-----", "", *c.pem_body(800),
                                      "-----END PGP PUBLIC KEY BLOCK-----"])
    # Documentation that talks about keys.
    md = "docs/decoys/configuration.md"
    c.text(md,
           "# Configuration",
           "",
           "Set `API_KEY` to the key shown on your account page, for example:",
           "",
           "    export API_KEY=<your-api-key>",
           "",
           "A private key file starts with `-----BEGIN PRIVATE KEY-----`; never commit one.",
           "GitHub tokens start with `ghp_`, fine-grained ones with `github_pat_`.",
           "Stripe secret keys look like `sk_live_...`; use `sk_test_...` keys in development.",
           "The password must be at least 12 characters long.",
           "Use `--token $TOKEN` or set `TOKEN` in the environment.",
           "Connection strings have the form `postgres://USER:PASSWORD@HOST/DB`.",
           "AWS documents the example key id AKIAIOSFODNN7EXAMPLE.",
           "Slack tokens begin with xoxb- (bots) or xoxp- (users).",
           )
    # Test vectors and generated code.
    tv = "tests/decoys/test_crypto.py"
    c.text(tv,
           "def test_hmac():",
           "    key = b'\\x0b' * 20",
           "    assert hmac_sha256(key, b'Hi There') == 'b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7'",
           "def test_base64():",
           "    assert b64('hello world') == 'aGVsbG8gd29ybGQ='",
           "def test_password_hash():",
           "    hashed = '$2b$12$KIXQJf6v8y4Q1z2o3p4q5eJ0aB1cD2eF3gH4iJ5kL6mN7oP8qR9sS'",
           "    assert check_password('correct horse battery staple', hashed)",
           "def test_login(client):",
           "    client.login(username='alice', password='alice-password')",
           "    response = client.post('/login', data={'password': 'wrong'})",
           "    token = response.json()['token']",
           )
    for _ in range(6):
        c.text(tv, f"    assert digest(data) == '{c.s(HEX, 64)}'")
    gen = "web/decoys/dist/app.min.js"
    for _ in range(6):
        c.text(gen, "var " + ",".join(f"{c.s(LOWER, 1)}{c.s(ALNUM, 2)}=function(){{return {n(0, 999)}}}" for _ in range(20)) + ";")
    img = "web/decoys/icons.css"
    for _ in range(4):
        data = base64.b64encode(bytes(c.rng.getrandbits(8) for _ in range(300))).decode()
        c.text(img, f".icon-{c.s(LOWER, 5)} {{ background: url(data:image/png;base64,{data}); }}")
    proto = "src/decoys/messages_pb2.py"
    for _ in range(3):
        c.text(proto, f"DESCRIPTOR = _descriptor_pool.Default().AddSerializedFile(b'\\n\\x0e{c.s(ALNUM, 60)}')")
    c.text("src/decoys/sri.html",
           *[f'<script src="/js/{c.s(LOWER, 6)}.js" integrity="sha384-{c.s(B64, 64)}" crossorigin="anonymous"></script>'
             for _ in range(4)])
    ci = ".github/decoys/workflow.yml"
    c.text(ci,
           "env:",
           "  GITHUB_TOKEN: ${{ secrets.GITHUB_TOKEN }}",
           "  NPM_TOKEN: ${{ secrets.NPM_TOKEN }}",
           "  AWS_SECRET_ACCESS_KEY: ${{ secrets.AWS_SECRET_ACCESS_KEY }}",
           "  PASSWORD: ${{ secrets.DB_PASSWORD }}",
           "steps:",
           "  - uses: actions/checkout@b4ffde65f46336ab88eb53be808477a3936bae11",
           "  - run: echo \"token=${TOKEN}\" >> $GITHUB_OUTPUT",
           )
    k8s = "k8s/decoys/configmap.yaml"
    c.text(k8s, "apiVersion: v1", "kind: ConfigMap", "metadata:", "  name: app", "data:",
           "  LOG_LEVEL: info", "  PASSWORD_POLICY: strict", f"  BUILD_ID: {c.s(HEX, 40)}")
    k8ss = "k8s/decoys/secret-template.yaml"
    c.text(k8ss, "apiVersion: v1", "kind: Secret", "metadata:", "  name: app", "stringData:",
           "  password: ${DB_PASSWORD}", "  token: \"{{ .Values.token }}\"")
    tf = "infra/decoys/main.tf"
    c.text(tf, 'variable "db_password" { sensitive = true }', "password = var.db_password",
           'token = data.vault_generic_secret.app.data["token"]', f'ami = "ami-{c.s(HEX, 17)}"')


def main():
    if len(sys.argv) != 4:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        sys.exit(2)
    seed, root, truth = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    c = Corpus(seed, root)
    kinds = plant(c)
    decoys(c)
    c.write(truth)
    lines = sum(len(v) for v in c.files.values())
    print(f"corpus: {len(c.truth)} planted values of {kinds} kinds in {len(c.files)} files, {lines} lines",
          file=sys.stderr)


if __name__ == "__main__":
    main()
