#!/usr/bin/perl
# Minimal SOCKS4/4A relay for tests: socks4a_server.pl <port> <log file>
# Listens on 127.0.0.1; logs one line "CONNECT <host> <port>" per request (host as the client sent it).
use strict;
use warnings;
use IO::Socket::Socks qw(:constants $SOCKS_ERROR);
use IO::Socket::INET;
use IO::Select;
use IO::Handle;

my ($port, $logFile) = @ARGV;
die "usage: $0 port logfile\n" unless defined $port && defined $logFile;
$SIG{CHLD} = 'IGNORE';
$SIG{TERM} = sub { exit 0 };

open(my $log, '>>', $logFile) or die "log: $!";
$log->autoflush(1);

my $server = IO::Socket::Socks->new(
    ProxyAddr => '127.0.0.1', ProxyPort => $port, Listen => 16,
    SocksVersion => 4, SocksResolve => 1, ReuseAddr => 1,
) or die "listen: $SOCKS_ERROR\n";
print $log "READY\n";

while (1) {
    my $client = $server->accept() or next;
    my $pid = fork();
    if (!defined $pid) { $client->close(); next; }
    if ($pid) { $client->close(); next; }
    $server->close();
    my ($command, $host, $targetPort) = @{ $client->command() || [] };
    unless (defined $command && $command == CMD_CONNECT) {
        $client->command_reply(REQUEST_FAILED, '0.0.0.0', 0);
        exit 0;
    }
    print $log "CONNECT $host $targetPort\n";
    my $target = IO::Socket::INET->new(PeerAddr => $host, PeerPort => $targetPort, Proto => 'tcp', Timeout => 5);
    unless ($target) {
        $client->command_reply(REQUEST_FAILED, '0.0.0.0', 0);
        exit 0;
    }
    $client->command_reply(REQUEST_GRANTED, $target->sockhost, $target->sockport);
    my $select = IO::Select->new($client, $target);
    RELAY: while (my @ready = $select->can_read(60)) {
        foreach my $from (@ready) {
            my $to = $from == $client ? $target : $client;
            my $buffer;
            my $read = sysread($from, $buffer, 65536);
            last RELAY unless $read;
            my $offset = 0;
            while ($offset < $read) {
                my $written = syswrite($to, $buffer, $read - $offset, $offset);
                last RELAY unless defined $written;
                $offset += $written;
            }
        }
    }
    exit 0;
}
